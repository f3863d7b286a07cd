"""A small NumPy executor of the TFLite operators the selfie-segmentation graph uses.

It runs the original graph, NHWC as TFLite does, so that the converted ONNX
model can be checked against it.
"""
import numpy as np

from tflite_graph import Graph


def _activation(x, code):
    if code == 1:
        return np.maximum(x, 0)
    if code == 3:
        return np.clip(x, 0, 6)
    if code != 0:
        raise ValueError("fused activation %d not supported" % code)
    return x


def same_pads(size, kernel, stride, dilation=1):
    """TF "SAME" padding: (before, after) for one axis; the odd pixel goes after."""
    out = -(-size // stride)
    total = max((out - 1) * stride + (kernel - 1) * dilation + 1 - size, 0)
    return total // 2, total - total // 2


def _padded(x, kh, kw, opts):
    if opts["padding"] == 1:  # VALID
        return x
    top, bottom = same_pads(x.shape[1], kh, opts["stride_h"], opts["dilation_h"])
    left, right = same_pads(x.shape[2], kw, opts["stride_w"], opts["dilation_w"])
    return np.pad(x, ((0, 0), (top, bottom), (left, right), (0, 0)))


def _windows(xp, kh, kw, opts):
    """Yields (i, j, strided view) for every kernel tap."""
    sh, sw, dh, dw = opts["stride_h"], opts["stride_w"], opts["dilation_h"], opts["dilation_w"]
    oh = (xp.shape[1] - (kh - 1) * dh - 1) // sh + 1
    ow = (xp.shape[2] - (kw - 1) * dw - 1) // sw + 1
    for i in range(kh):
        for j in range(kw):
            yield i, j, xp[:, i * dh:i * dh + (oh - 1) * sh + 1:sh, j * dw:j * dw + (ow - 1) * sw + 1:sw, :]


def conv2d(x, w, b, opts):
    _, kh, kw, _ = w.shape
    xp = _padded(x, kh, kw, opts)
    out = sum(np.tensordot(view, w[:, i, j, :], axes=([3], [1])) for i, j, view in _windows(xp, kh, kw, opts))
    return _activation(out + b, opts["activation"])


def depthwise_conv2d(x, w, b, opts):
    if opts["depth_multiplier"] != 1:
        raise ValueError("depth multiplier other than 1 not supported")
    _, kh, kw, _ = w.shape
    xp = _padded(x, kh, kw, opts)
    out = sum(view * w[0, i, j, :] for i, j, view in _windows(xp, kh, kw, opts))
    return _activation(out + b, opts["activation"])


def resize_bilinear(x, size, align_corners, half_pixel):
    if align_corners:
        raise ValueError("align_corners not supported")
    n, h, w, c = x.shape
    oh, ow = int(size[0]), int(size[1])

    def axis(out_size, in_size):
        scale = in_size / out_size
        pos = (np.arange(out_size) + 0.5) * scale - 0.5 if half_pixel else np.arange(out_size) * scale
        lo = np.floor(pos)
        frac = (pos - lo).astype(np.float32)
        lo_i = np.clip(lo.astype(int), 0, in_size - 1)
        hi_i = np.clip(np.ceil(pos).astype(int), 0, in_size - 1)
        # Below zero TFLite reads the first pixel twice, which is clamping.
        frac = np.where(pos < 0, 0, frac)
        return lo_i, hi_i, frac

    y0, y1, fy = axis(oh, h)
    x0, x1, fx = axis(ow, w)
    top = x[:, y0, :, :] * (1 - fy)[None, :, None, None] + x[:, y1, :, :] * fy[None, :, None, None]
    return top[:, :, x0, :] * (1 - fx)[None, None, :, None] + top[:, :, x1, :] * fx[None, None, :, None]


def transpose_conv_bias(x, w, b, stride_h, stride_w):
    """MediaPipe's transposed convolution with bias, for kernels no larger than the stride."""
    o, kh, kw, _ = w.shape
    if kh != stride_h or kw != stride_w:
        raise ValueError("only kernel == stride transposed convolutions are supported")
    n, h, wd, _ = x.shape
    out = np.zeros((n, h * kh, wd * kw, o), np.float32)
    for i in range(kh):
        for j in range(kw):
            out[:, i::kh, j::kw, :] = np.tensordot(x, w[:, i, j, :], axes=([3], [1]))
    return out + b


def run(graph, image):
    """Runs graph on one NHWC float32 input; returns the graph's first output."""
    values = {}

    def get(i):
        return values[i] if i in values else graph.tensors[i].data.astype(np.float32) \
            if graph.tensors[i].data is not None and graph.tensors[i].dtype != np.int32 else graph.tensors[i].data

    values[graph.inputs[0]] = image.astype(np.float32)
    for op in graph.operators:
        a = [get(i) for i in op.inputs]
        o = op.options
        if op.op == "DEQUANTIZE":
            r = a[0].astype(np.float32)
        elif op.op == "CONV_2D":
            r = conv2d(a[0], a[1], a[2], o)
        elif op.op == "DEPTHWISE_CONV_2D":
            r = depthwise_conv2d(a[0], a[1], a[2], o)
        elif op.op == "RELU":
            r = np.maximum(a[0], 0)
        elif op.op == "HARD_SWISH":
            r = a[0] * np.clip(a[0] + 3, 0, 6) / 6
        elif op.op == "LOGISTIC":
            r = 1 / (1 + np.exp(-a[0]))
        elif op.op == "ADD":
            r = _activation(a[0] + a[1], o["activation"])
        elif op.op == "MUL":
            r = _activation(a[0] * a[1], o["activation"])
        elif op.op == "MEAN":
            r = a[0].mean(axis=tuple(int(v) for v in a[1]), keepdims=o["keep_dims"])
        elif op.op == "AVERAGE_POOL_2D":
            if a[0].shape[1:3] != (o["filter_h"], o["filter_w"]):
                raise ValueError("only global average pooling is supported")
            r = a[0].mean(axis=(1, 2), keepdims=True)
        elif op.op == "RESIZE_BILINEAR":
            r = resize_bilinear(a[0], a[1], o["align_corners"], o["half_pixel_centers"])
        elif op.op == "Convolution2DTransposeBias":
            _, sw, sh = np.frombuffer(op.custom_options[:12], np.int32)
            r = transpose_conv_bias(a[0], a[1], a[2], sh, sw)
        else:
            raise ValueError("operator %s not supported" % op.op)
        values[op.outputs[0]] = r.astype(np.float32)
    return values[graph.outputs[0]]


if __name__ == "__main__":
    import sys
    g = Graph(sys.argv[1])
    shape = g.tensors[g.inputs[0]].shape
    out = run(g, np.random.default_rng(1).random(shape, np.float32))
    print(out.shape, float(out.min()), float(out.max()))
    print([op.op for op in g.operators[-3:]])
