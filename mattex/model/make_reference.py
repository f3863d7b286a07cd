"""Writes reference runs of the original TFLite graph for the conversion test.

For each case it writes <case>.bgr (H x W x 3 bytes, BGR, the converted model's
input) and <case>.scores (2 x H x W float32, background then person), the
scores the converted model must reproduce.

    /usr/bin/python3 make_reference.py model.tflite out_dir
"""
import os
import sys
import warnings

import numpy as np

from tflite_graph import Graph
from tflite_reference import run


def cases(height, width):
    rng = np.random.default_rng(20)
    yield "noise", rng.integers(0, 256, (height, width, 3), np.uint8)
    # A smooth picture drives the activations the way a camera picture does.
    y, x = np.mgrid[0:height, 0:width]
    blob = 255 * np.exp(-(((x - width / 2) / (width / 5)) ** 2 + ((y - height / 2) / (height / 3)) ** 2))
    yield "smooth", np.stack([blob, 255 - blob, (x * 255 // width)], axis=2).astype(np.uint8)
    # A photo with a person gives probabilities between the extremes.
    import skimage.data
    import skimage.transform
    rgb = skimage.transform.resize(skimage.data.astronaut(), (height, width), anti_aliasing=True)
    yield "photo", (rgb[..., ::-1] * 255).round().astype(np.uint8)


def main(argv):
    graph = Graph(argv[1])
    _, height, width, _ = graph.tensors[graph.inputs[0]].shape
    os.makedirs(argv[2], exist_ok=True)
    warnings.filterwarnings("ignore", "overflow")  # exp of very negative logits
    for name, bgr in cases(height, width):
        rgb = bgr[..., ::-1].astype(np.float32)[None] / 255
        person = run(graph, rgb)[0, :, :, 0]
        scores = np.stack([1 - person, person]).astype(np.float32)
        bgr.tofile(os.path.join(argv[2], name + ".bgr"))
        scores.tofile(os.path.join(argv[2], name + ".scores"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
