"""A first session with the Python module: the groups of an IFF file, an image as a NumPy
array, a point moved by a matrix, an animation time as SMPTE text.

    python3 sceneSummary.py scene.iff sample.iff
"""

import sys

import numpy as np

import foundation
from foundation import geometry, iff, image, units


def show(nodes, depth=0):
    for node in nodes:
        kind = f" {node['type']}" if "type" in node else ""
        print(f"{'  ' * depth}{node['id']}{kind}  offset {node['offset']}  size {node['size']}")
        show(node.get("chunks", []), depth + 1)


def main(scene, picture):
    print(f"Python {sys.version.split()[0]} at {sys.executable}, module in "
          f"{foundation.__path__[0]}")
    with iff.open(scene) as f:
        show(f.tree())
    with iff.open(scene) as f:
        records = f.table()
    print(f"{len(records)} groups and chunks, {int((records['type'] == b'').sum())} of them "
          "ordinary chunks")

    pixels = image.read(picture)
    print(f"{picture}: {pixels.shape[1]}x{pixels.shape[0]}, {pixels.shape[2]} channels, "
          f"{pixels.dtype}; mean of each channel {np.round(pixels.mean(axis=(0, 1)), 1)}")
    thumbnail = image.read(picture, zoom=(32, 20))
    print(f"zoomed to {thumbnail.shape[1]}x{thumbnail.shape[0]}")

    move = geometry.T4dDblMatrix(np.eye(4))
    np.asarray(move)[3, :3] = [1.0, 2.0, 3.0]  # a view: the matrix itself changes
    turn = geometry.Tquaternion(np.pi / 2, [0.0, 0.0, 1.0]).matrix()
    point = geometry.T3dDblPoint(1.0, 0.0, 0.0) @ (turn @ move)
    print(f"(1, 0, 0) turned a quarter about z, then moved by (1, 2, 3): "
          f"{np.round(np.asarray(point), 12)}")
    print(f"250 frames at 24 fps: {units.TanimTime(250, '24fps').smpte('24fps')}")


if __name__ == "__main__":
    main(*sys.argv[1:3])
