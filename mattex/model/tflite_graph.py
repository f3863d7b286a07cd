"""Reads the parts of a TFLite flatbuffer that the selfie-segmentation graph uses.

Only the tables and fields we need are decoded, by their slot numbers in the
public TFLite schema (schema.fbs); the generated schema module is not packaged
for Debian, the flatbuffers runtime is.
"""
import struct

import flatbuffers
import numpy as np

TENSOR_DTYPES = {0: np.float32, 1: np.float16, 2: np.int32, 3: np.uint8, 4: np.int64, 9: np.int8}

BUILTIN_NAMES = {
    0: "ADD", 1: "AVERAGE_POOL_2D", 2: "CONCATENATION", 3: "CONV_2D", 4: "DEPTHWISE_CONV_2D",
    6: "DEQUANTIZE", 14: "LOGISTIC", 17: "MAX_POOL_2D", 18: "MUL", 19: "RELU", 21: "RELU6",
    22: "RESHAPE", 23: "RESIZE_BILINEAR", 32: "CUSTOM", 34: "PAD", 40: "MEAN", 41: "SUB",
    117: "HARD_SWISH",
}


class _Table:
    def __init__(self, buf, pos):
        self.t = flatbuffers.table.Table(buf, pos)

    def _off(self, slot):
        return self.t.Offset(4 + 2 * slot)

    def scalar(self, slot, fmt, default=0):
        o = self._off(slot)
        if not o:
            return default
        return struct.unpack_from("<" + fmt, self.t.Bytes, self.t.Pos + o)[0]

    def string(self, slot):
        o = self._off(slot)
        return self.t.String(self.t.Pos + o).decode() if o else ""

    def table(self, slot):
        o = self._off(slot)
        if not o:
            return None
        return _Table(self.t.Bytes, self.t.Indirect(self.t.Pos + o))

    def vector_len(self, slot):
        o = self._off(slot)
        return self.t.VectorLen(o) if o else 0

    def vector_tables(self, slot):
        o = self._off(slot)
        if not o:
            return []
        start = self.t.Vector(o)
        return [_Table(self.t.Bytes, self.t.Indirect(start + 4 * i)) for i in range(self.t.VectorLen(o))]

    def vector_array(self, slot, dtype):
        o = self._off(slot)
        if not o:
            return np.zeros(0, dtype)
        start = self.t.Vector(o)
        n = self.t.VectorLen(o)
        return np.frombuffer(self.t.Bytes, dtype, n, start)


class Tensor:
    def __init__(self, name, shape, dtype, data):
        self.name, self.shape, self.dtype, self.data = name, shape, dtype, data


class Operator:
    def __init__(self, op, inputs, outputs, options, custom_options):
        self.op, self.inputs, self.outputs = op, inputs, outputs
        self.options, self.custom_options = options, custom_options


# Option fields per operator: (slot, struct format, default) by name.
_OPTION_FIELDS = {
    "CONV_2D": {"padding": (0, "b", 0), "stride_w": (1, "i", 1), "stride_h": (2, "i", 1),
                "activation": (3, "b", 0), "dilation_w": (4, "i", 1), "dilation_h": (5, "i", 1)},
    "DEPTHWISE_CONV_2D": {"padding": (0, "b", 0), "stride_w": (1, "i", 1), "stride_h": (2, "i", 1),
                          "depth_multiplier": (3, "i", 1), "activation": (4, "b", 0),
                          "dilation_w": (5, "i", 1), "dilation_h": (6, "i", 1)},
    "ADD": {"activation": (0, "b", 0)},
    "MUL": {"activation": (0, "b", 0)},
    "RESIZE_BILINEAR": {"align_corners": (2, "?", False), "half_pixel_centers": (3, "?", False)},
    "AVERAGE_POOL_2D": {"padding": (0, "b", 0), "stride_w": (1, "i", 1), "stride_h": (2, "i", 1),
                        "filter_w": (3, "i", 1), "filter_h": (4, "i", 1), "activation": (5, "b", 0)},
    "MAX_POOL_2D": {"padding": (0, "b", 0), "stride_w": (1, "i", 1), "stride_h": (2, "i", 1),
                    "filter_w": (3, "i", 1), "filter_h": (4, "i", 1), "activation": (5, "b", 0)},
    "MEAN": {"keep_dims": (0, "?", False)},
}


class Graph:
    """The first subgraph of a model: tensors with their constant data, operators in order."""

    def __init__(self, path):
        buf = bytearray(open(path, "rb").read())
        model = _Table(buf, flatbuffers.encode.Get(flatbuffers.packer.uoffset, buf, 0))
        codes = []
        for oc in model.vector_tables(1):
            code = max(oc.scalar(0, "b"), oc.scalar(3, "i"))
            name = BUILTIN_NAMES.get(code, "BUILTIN_%d" % code)
            codes.append(oc.string(1) if name == "CUSTOM" else name)
        buffers = [b.vector_array(0, np.uint8) for b in model.vector_tables(4)]
        sub = model.vector_tables(2)[0]
        self.tensors = []
        for t in sub.vector_tables(0):
            dtype = TENSOR_DTYPES[t.scalar(1, "b")]
            shape = tuple(int(d) for d in t.vector_array(0, np.int32))
            raw = buffers[t.scalar(2, "I")] if t.scalar(2, "I") < len(buffers) else np.zeros(0, np.uint8)
            data = np.frombuffer(raw.tobytes(), dtype).reshape(shape) if raw.size else None
            self.tensors.append(Tensor(t.string(3), shape, dtype, data))
        self.inputs = [int(i) for i in sub.vector_array(1, np.int32)]
        self.outputs = [int(i) for i in sub.vector_array(2, np.int32)]
        self.operators = []
        for o in sub.vector_tables(3):
            op = codes[o.scalar(0, "I")]
            options = {}
            opt = o.table(4)
            for key, (slot, fmt, default) in _OPTION_FIELDS.get(op, {}).items():
                options[key] = opt.scalar(slot, fmt, default) if opt else default
            self.operators.append(Operator(op, [int(i) for i in o.vector_array(1, np.int32)],
                                           [int(i) for i in o.vector_array(2, np.int32)],
                                           options, o.vector_array(5, np.uint8).tobytes()))
