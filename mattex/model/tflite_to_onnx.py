"""Converts the selfie-segmentation TFLite model into an ONNX model for OpenCV's dnn module.

The converted model takes what the library feeds: 1 x 3 x H x W BGR pixel values
0 to 255 (the swap to RGB and the scaling to 0..1 are folded into the first
convolution), and gives 1 x 2 x H x W scores, background then person, so that
the per-pixel arg-max is the class (person 1).

    /usr/bin/python3 tflite_to_onnx.py in.tflite out.onnx
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

from tflite_graph import Graph
from tflite_reference import same_pads

INPUT_NAME = "input"
OUTPUT_NAME = "scores"
# HardSwish needs opset 14; OpenCV 4.6 reads every operator used below at it.
OPSET = 14


class _Builder:
    def __init__(self, graph):
        self.g = graph
        self.nodes, self.inits = [], []
        self.names = {}      # TFLite tensor index -> ONNX value name
        self.consts = {}     # TFLite tensor index -> float32 NHWC array (DEQUANTIZE folded)
        self.count = 0

    def fresh(self, stem):
        self.count += 1
        return "%s_%d" % (stem, self.count)

    def const(self, stem, array):
        name = self.fresh(stem)
        self.inits.append(numpy_helper.from_array(np.ascontiguousarray(array), name))
        return name

    def node(self, op, inputs, stem, **attrs):
        out = self.fresh(stem)
        self.nodes.append(helper.make_node(op, inputs, [out], name=out, **attrs))
        return out

    def constant(self, i):
        if i in self.consts:
            return self.consts[i]
        t = self.g.tensors[i]
        return None if t.data is None else t.data.astype(np.float32)

    def value(self, i):
        if i in self.names:
            return self.names[i]
        c = self.constant(i)
        if c is None:
            raise ValueError("tensor %s has no producer" % self.g.tensors[i].name)
        # NHWC constants broadcast over channels: move the channel axis to NCHW's place.
        if c.ndim == 4:
            c = c.transpose(0, 3, 1, 2)
        elif c.ndim == 1 and c.size > 1:
            c = c.reshape(1, -1, 1, 1)
        self.names[i] = self.const("c", c)
        return self.names[i]

    def activation(self, x, code):
        if code == 0:
            return x
        if code == 1:
            return self.node("Relu", [x], "relu")
        if code == 3:
            return self.node("Clip", [x, self.const("lo", np.float32(0)), self.const("hi", np.float32(6))], "relu6")
        raise ValueError("fused activation %d not supported" % code)

    def conv(self, x, w_oihw, bias, opts, kh, kw, group=1):
        if opts["padding"] == 1:
            pads = [0, 0, 0, 0]
        else:
            shape = self.g.tensors[self.current.inputs[0]].shape
            top, bottom = same_pads(shape[1], kh, opts["stride_h"], opts["dilation_h"])
            left, right = same_pads(shape[2], kw, opts["stride_w"], opts["dilation_w"])
            pads = [top, left, bottom, right]
        y = self.node("Conv", [x, self.const("w", w_oihw), self.const("b", bias)], "conv",
                      kernel_shape=[kh, kw], strides=[opts["stride_h"], opts["stride_w"]],
                      dilations=[opts["dilation_h"], opts["dilation_w"]], pads=pads, group=group)
        return self.activation(y, opts["activation"])


def convert(graph):
    b = _Builder(graph)
    in_index, out_index = graph.inputs[0], graph.outputs[0]
    _, height, width, _ = graph.tensors[in_index].shape
    consumers = [op for op in graph.operators if in_index in op.inputs]
    if len(consumers) != 1 or consumers[0].op != "CONV_2D":
        raise ValueError("the input must feed one convolution, to fold the BGR and 0..255 input into it")
    last = graph.operators[-1]
    if last.op != "LOGISTIC" or last.outputs[0] != out_index:
        raise ValueError("the graph must end in the logistic that gives the person probability")
    b.names[in_index] = INPUT_NAME

    for op in graph.operators[:-1]:
        b.current = op
        o = op.options
        out = op.outputs[0]
        if op.op == "DEQUANTIZE":
            c = b.constant(op.inputs[0])
            if c is None:
                raise ValueError("only constant DEQUANTIZE inputs are supported")
            b.consts[out] = c
            continue
        x = b.value(op.inputs[0])
        if op.op == "CONV_2D":
            w = b.constant(op.inputs[1])                      # O, H, W, I over RGB 0..1
            if op.inputs[0] == in_index:
                w = w[..., ::-1] / np.float32(255)            # now over BGR 0..255
            y = b.conv(x, w.transpose(0, 3, 1, 2), b.constant(op.inputs[2]), o,
                       w.shape[1], w.shape[2])
        elif op.op == "DEPTHWISE_CONV_2D":
            if o["depth_multiplier"] != 1:
                raise ValueError("depth multiplier other than 1 not supported")
            w = b.constant(op.inputs[1])                      # 1, H, W, C
            y = b.conv(x, w[0].transpose(2, 0, 1)[:, None], b.constant(op.inputs[2]), o,
                       w.shape[1], w.shape[2], group=w.shape[3])
        elif op.op == "RELU":
            y = b.node("Relu", [x], "relu")
        elif op.op == "HARD_SWISH":
            y = b.node("HardSwish", [x], "hswish")
        elif op.op == "LOGISTIC":
            y = b.node("Sigmoid", [x], "sigmoid")
        elif op.op in ("ADD", "MUL"):
            y = b.node("Add" if op.op == "ADD" else "Mul", [x, b.value(op.inputs[1])], op.op.lower())
            y = b.activation(y, o["activation"])
        elif op.op in ("MEAN", "AVERAGE_POOL_2D"):
            shape = graph.tensors[op.inputs[0]].shape
            global_mean = (op.op == "MEAN" and sorted(b.constant(op.inputs[1]).astype(int)) == [1, 2]
                           and o["keep_dims"]) or \
                          (op.op == "AVERAGE_POOL_2D" and (o["filter_h"], o["filter_w"]) == tuple(shape[1:3]))
            if not global_mean:
                raise ValueError("only global average pooling is supported")
            y = b.node("GlobalAveragePool", [x], "gap")
        elif op.op == "RESIZE_BILINEAR":
            if o["align_corners"] or not o["half_pixel_centers"]:
                raise ValueError("only half-pixel bilinear resizing is supported")
            src, dst = graph.tensors[op.inputs[0]].shape, graph.tensors[out].shape
            scales = np.array([1, 1, dst[1] / src[1], dst[2] / src[2]], np.float32)
            y = b.node("Resize", [x, b.const("roi", np.zeros(0, np.float32)), b.const("scales", scales)],
                       "resize", mode="linear", coordinate_transformation_mode="half_pixel")
        elif op.op == "Convolution2DTransposeBias":
            _, sw, sh = np.frombuffer(op.custom_options[:12], np.int32)
            w = b.constant(op.inputs[1])                      # O, H, W, I
            if (w.shape[1], w.shape[2]) != (sh, sw):
                raise ValueError("only kernel == stride transposed convolutions are supported")
            y = b.node("ConvTranspose", [x, b.const("w", w.transpose(3, 0, 1, 2)), b.const("b", b.constant(op.inputs[2]))],
                       "deconv", kernel_shape=[int(sh), int(sw)], strides=[int(sh), int(sw)])
        else:
            raise ValueError("operator %s not supported" % op.op)
        b.names[out] = y

    # Person logit t to the scores (sigmoid(-t), sigmoid(t)) = (1 - p, p).
    logit = b.value(last.inputs[0])
    two = b.node("Conv", [logit, b.const("w", np.array([-1, 1], np.float32).reshape(2, 1, 1, 1)),
                          b.const("b", np.zeros(2, np.float32))], "scores_logit", kernel_shape=[1, 1])
    b.nodes.append(helper.make_node("Sigmoid", [two], [OUTPUT_NAME], name=OUTPUT_NAME))

    g = helper.make_graph(
        b.nodes, "selfie_segmentation",
        [helper.make_tensor_value_info(INPUT_NAME, TensorProto.FLOAT, [1, 3, height, width])],
        [helper.make_tensor_value_info(OUTPUT_NAME, TensorProto.FLOAT, [1, 2, height, width])],
        b.inits)
    model = helper.make_model(g, opset_imports=[helper.make_opsetid("", OPSET)], producer_name="kelmora-tflite-to-onnx")
    model.ir_version = 7
    onnx.checker.check_model(model)
    return model


def main(argv):
    if len(argv) != 3:
        sys.stderr.write("usage: tflite_to_onnx.py in.tflite out.onnx\n")
        return 2
    model = convert(Graph(argv[1]))
    # Written then renamed, so an interrupted build never leaves half a model.
    tmp = argv[2] + ".tmp"
    onnx.save(model, tmp)
    os.replace(tmp, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
