"""Caffe model files for the PyTorch networks: reading a model.caffemodel, and writing
one through mirelune-modelgen, so that the model tool's writer is the only one.

export() writes the network's blobs as a weights file (the format that
`mirelune-modelgen --weights` reads) and lets the tool write the folder.
"""
import os
import struct
import subprocess
import tempfile

import numpy as np


def _varint(data, pos):
    shift = value = 0
    while True:
        b = data[pos]
        pos += 1
        value |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            return value, pos


def _fields(data):
    """(field, wire type, value) of one protocol-buffer message; length-delimited values
    are memoryviews, varints ints."""
    pos = 0
    while pos < len(data):
        key, pos = _varint(data, pos)
        field, wire = key >> 3, key & 7
        if wire == 0:
            value, pos = _varint(data, pos)
        elif wire == 2:
            n, pos = _varint(data, pos)
            value = data[pos:pos + n]
            pos += n
        elif wire == 5:
            value = data[pos:pos + 4]
            pos += 4
        elif wire == 1:
            value = data[pos:pos + 8]
            pos += 8
        else:
            raise ValueError(f"unsupported wire type {wire}")
        yield field, wire, value


def _blob(data):
    shape, values = [], []
    for field, wire, value in _fields(data):
        if field == 7:  # BlobShape
            for f, w, v in _fields(value):
                if f == 1 and w == 2:
                    pos = 0
                    while pos < len(v):
                        d, pos = _varint(v, pos)
                        shape.append(d)
                elif f == 1:
                    shape.append(v)
        elif field == 5 and wire == 2:  # packed float data
            values.append(np.frombuffer(bytes(value), dtype="<f4"))
        elif field == 5 and wire == 5:
            values.append(np.frombuffer(bytes(value), dtype="<f4"))
    data = np.concatenate(values) if values else np.zeros(0, np.float32)
    return data.reshape(shape) if shape else data


def read_caffemodel(path):
    """{(layer name, blob index): float32 array} of a binary Caffe model."""
    with open(path, "rb") as f:
        data = memoryview(f.read())
    blobs = {}
    for field, wire, value in _fields(data):
        if field != 100 or wire != 2:  # NetParameter.layer
            continue
        name, index = None, 0
        for f, w, v in _fields(value):
            if f == 1:
                name = bytes(v).decode()
            elif f == 7:
                blobs[(name, index)] = _blob(v)
                index += 1
    return blobs


def write_weights(net, path):
    with open(path, "wb") as f:
        f.write(b"MLWT")
        for (layer, index), tensor in net.caffe_blobs().items():
            a = tensor.detach().cpu().numpy().astype("<f4")
            name = layer.encode()
            f.write(struct.pack("<I", len(name)) + name)
            f.write(struct.pack("<II", index, a.ndim))
            f.write(struct.pack(f"<{a.ndim}q", *a.shape))
            f.write(a.tobytes())


def export(net, name, out, modelgen):
    """Writes out/model.prototxt and out/model.caffemodel of network `name`."""
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        write_weights(net, os.path.join(tmp, name + ".weights"))
        subprocess.run([modelgen, "--net", name, "--weights", tmp, "--out", out], check=True)


def load(net, folder):
    net.load_caffe_blobs(read_caffemodel(os.path.join(folder, "model.caffemodel")))
    return net
