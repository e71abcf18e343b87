"""Writes a Windows icon file holding the given PNG images as they are (Windows reads PNG
icon images since Vista; Wine too): python3 png_to_ico.py out.ico a.png [b.png ...]."""
import struct
import sys


def main(out, images):
    blobs = [open(path, "rb").read() for path in images]
    header = struct.pack("<HHH", 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    entries = b""
    for blob in blobs:
        if blob[:8] != b"\x89PNG\r\n\x1a\n":
            sys.exit("png_to_ico: not a PNG file")
        width, height = struct.unpack(">II", blob[16:24])
        # 256 pixels is written as 0 in the one-byte fields.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    with open(out, "wb") as f:
        f.write(header + entries + b"".join(blobs))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
