"""Writes the small ONNX models the remover's tests run, into the folder given.

Each model is one 1x1 convolution over the BGR input (pixel values 0..255), so
a test decides the decoded class of every pixel by the pixel it feeds:

- rect / square / batch2: scores (0.5, blue / 256): person where blue > 128,
  background where blue <= 128 (equal scores at 128 decode as background);
- indices3d: one plane of class indices, blue / 255 (255 gives 1.0, 179 gives 0.7);
- classes4: four scores whose arg-max is the nearest of blue = 0, 85, 170, 255;
- two_outputs, output2d: shapes the remover refuses.
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper


def conv_model(path, in_shape, weights, bias, tail=None, extra_outputs=()):
    """weights: out_channels x 3 (per BGR channel); tail: (op, attrs/inputs) after the conv."""
    out_channels = len(bias)
    inits = [numpy_helper.from_array(np.array(weights, np.float32).reshape(out_channels, 3, 1, 1), "w"),
             numpy_helper.from_array(np.array(bias, np.float32), "b")]
    nodes = [helper.make_node("Conv", ["frame", "w", "b"], ["conv"], name="conv", kernel_shape=[1, 1])]
    n, _, h, w = in_shape
    outputs = [helper.make_tensor_value_info("conv", TensorProto.FLOAT, [n, out_channels, h, w])]
    if tail is not None:
        out_shape = tail(nodes, inits)
        outputs = [helper.make_tensor_value_info("scores", TensorProto.FLOAT, out_shape)]
    for name in extra_outputs:
        nodes.append(helper.make_node("Relu", ["conv"], [name], name=name))
        outputs.append(helper.make_tensor_value_info(name, TensorProto.FLOAT, [n, out_channels, h, w]))
    graph = helper.make_graph(nodes, "test", [helper.make_tensor_value_info("frame", TensorProto.FLOAT, in_shape)],
                              outputs, inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, path)


def reshape_to(shape):
    def tail(nodes, inits):
        inits.append(numpy_helper.from_array(np.array(shape, np.int64), "shape"))
        nodes.append(helper.make_node("Reshape", ["conv", "shape"], ["scores"], name="scores"))
        return shape
    return tail


def identity_tail(shape):
    def tail(nodes, inits):
        nodes.append(helper.make_node("Identity", ["conv"], ["scores"], name="scores"))
        return shape
    return tail


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    person_by_blue = ([[0, 0, 0], [1 / 256, 0, 0]], [0.5, 0])
    conv_model(os.path.join(out_dir, "rect.onnx"), [1, 3, 97, 161], *person_by_blue,
               tail=identity_tail([1, 2, 97, 161]))
    conv_model(os.path.join(out_dir, "square.onnx"), [1, 3, 161, 161], *person_by_blue,
               tail=identity_tail([1, 2, 161, 161]))
    conv_model(os.path.join(out_dir, "batch2.onnx"), [2, 3, 97, 161], *person_by_blue,
               tail=identity_tail([2, 2, 97, 161]))
    conv_model(os.path.join(out_dir, "indices3d.onnx"), [1, 3, 97, 161], [[1 / 255, 0, 0]], [0],
               tail=reshape_to([1, 97, 161]))
    centres = [k / 3 for k in range(4)]
    conv_model(os.path.join(out_dir, "classes4.onnx"), [1, 3, 8, 16],
               [[2 * c / 255, 0, 0] for c in centres], [-c * c for c in centres],
               tail=identity_tail([1, 4, 8, 16]))
    conv_model(os.path.join(out_dir, "two_outputs.onnx"), [1, 3, 97, 161], *person_by_blue,
               extra_outputs=["second"])
    conv_model(os.path.join(out_dir, "output2d.onnx"), [1, 3, 97, 161], *person_by_blue,
               tail=reshape_to([1, 2 * 97 * 161]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
