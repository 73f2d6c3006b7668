"""Images for the export's measurements: Radiance .hdr read and PNG
written with numpy alone, the preview's ball found from its camera, and
CIEDE2000 between linear sRGB renders."""
import ast
import math
import struct
import zlib

import numpy as np


def read_hdr(path):
    """A Radiance .hdr (flat or run-length encoded, -Y H +X W) as linear
    float RGB, rows from the top."""
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    while True:
        end = data.index(b"\n", at)
        line = data[at:end]
        at = end + 1
        if line == b"":
            break
    end = data.index(b"\n", at)
    parts = data[at:end].split()
    at = end + 1
    if parts[0] != b"-Y" or parts[2] != b"+X":
        raise ValueError("%s: resolution line %r" % (path, data[at:end]))
    height, width = int(parts[1]), int(parts[3])
    rgbe = np.zeros((height, width, 4), np.uint8)
    for row in range(height):
        if 8 <= width < 32768 and data[at] == 2 and data[at + 1] == 2 and data[at + 2] < 128:
            at += 4
            for channel in range(4):
                x = 0
                while x < width:
                    count = data[at]
                    at += 1
                    if count > 128:
                        count -= 128
                        rgbe[row, x:x + count, channel] = data[at]
                        at += 1
                    else:
                        rgbe[row, x:x + count, channel] = np.frombuffer(data, np.uint8, count, at)
                        at += count
                    x += count
        else:
            rgbe[row] = np.frombuffer(data, np.uint8, 4 * width, at).reshape(width, 4)
            at += 4 * width
    exponent = rgbe[..., 3].astype(np.int32)
    scale = np.where(exponent == 0, 0.0, np.ldexp(1.0, exponent - 136))
    return rgbe[..., :3].astype(np.float64) * scale[..., None]


def write_png(path, rgb8):
    """An 8-bit RGB image (rows from the top) as PNG."""
    height, width, _ = rgb8.shape
    raw = b"".join(b"\0" + rgb8[row].astype(np.uint8).tobytes() for row in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def srgb8(linear):
    """Linear light to 8-bit sRGB codes, clamped."""
    c = np.clip(linear, 0.0, 1.0)
    c = np.where(c <= 0.0031308, 12.92 * c, 1.055 * np.power(c, 1 / 2.4) - 0.055)
    return np.round(c * 255.0).astype(np.uint8)


def exported_scene(script):
    """The preview's scene as an exported Blender script carries it, its
    SCENE (the preview's own table, in its y-up coordinates)."""
    with open(script) as f:
        for statement in ast.parse(f.read()).body:
            if isinstance(statement, ast.Assign) and [getattr(t, "id", None) for t in statement.targets] == ["SCENE"]:
                return ast.literal_eval(statement.value)
    raise ValueError("%s: no SCENE in the script" % script)


def ball_mask(width, height, scene, margin=1.5):
    """The default scene's ball without its rim: the pixels whose centre's
    ray hits the ball, and so do the rays `margin` pixels left, right, above
    and below it. scene: exported_scene's."""
    camera, ball = scene["camera"], scene["ball"]
    eye = np.array(camera["eye"], float)
    forward = np.array(camera["aim"], float) - eye
    forward /= np.linalg.norm(forward)
    right = np.cross(forward, [0.0, 1.0, 0.0])
    right /= np.linalg.norm(right)
    up = np.cross(right, forward)
    tan_half = math.tan(math.radians(camera["vertical_fov"] / 2))
    aspect = width / height
    x = np.arange(width) + 0.5
    y = np.arange(height) + 0.5
    px, py = np.meshgrid(x, y)
    mask = np.ones((height, width), bool)
    for dx, dy in ((0, 0), (-margin, 0), (margin, 0), (0, -margin), (0, margin)):
        u = (2 * (px + dx) / width - 1) * tan_half * aspect
        v = (1 - 2 * (py + dy) / height) * tan_half
        d = forward + u[..., None] * right + v[..., None] * up
        d /= np.linalg.norm(d, axis=-1)[..., None]
        offset = eye - np.array(ball["centre"], float)
        b = d @ offset
        c = offset @ offset - ball["radius"] ** 2
        mask &= b * b - c > 0
    return mask


def linear_to_lab(rgb):
    """Linear sRGB (D65, white 1) to CIELAB, unclamped above: a value
    beyond white keeps L above 100; a negative one counts as 0."""
    m = np.array([[0.4124564, 0.3575761, 0.1804375],
                  [0.2126729, 0.7151522, 0.0721750],
                  [0.0193339, 0.1191920, 0.9503041]])
    xyz = np.maximum(rgb, 0.0) @ m.T / np.array([0.95047, 1.0, 1.08883])
    f = np.where(xyz > (6 / 29) ** 3, np.cbrt(xyz), xyz / (3 * (6 / 29) ** 2) + 4 / 29)
    return np.stack([116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]), 200 * (f[..., 1] - f[..., 2])], -1)


def ciede2000(lab1, lab2):
    """CIEDE2000 colour difference, per pixel (Sharma, Wu and Dalal 2005)."""
    L1, a1, b1 = lab1[..., 0], lab1[..., 1], lab1[..., 2]
    L2, a2, b2 = lab2[..., 0], lab2[..., 1], lab2[..., 2]
    C1, C2 = np.hypot(a1, b1), np.hypot(a2, b2)
    Cm = (C1 + C2) / 2
    G = 0.5 * (1 - np.sqrt(Cm ** 7 / (Cm ** 7 + 25.0 ** 7)))
    a1p, a2p = (1 + G) * a1, (1 + G) * a2
    C1p, C2p = np.hypot(a1p, b1), np.hypot(a2p, b2)
    h1p = np.degrees(np.arctan2(b1, a1p)) % 360
    h2p = np.degrees(np.arctan2(b2, a2p)) % 360
    dLp = L2 - L1
    dCp = C2p - C1p
    dh = h2p - h1p
    # Hues exactly opposite differ by 180 exactly, whatever the rounding of
    # the two angles says (the paper's pair 14): by the vectors themselves,
    # their cross product 0 and their dot product negative.
    opposite = (a1p * b2 - b1 * a2p == 0) & (a1p * a2p + b1 * b2 < 0)
    dh = np.where(opposite, np.copysign(180.0, dh), dh)
    hsum = h1p + h2p
    hm = np.where(C1p * C2p == 0, hsum,
                  np.where(np.abs(dh) <= 180, hsum / 2,
                           np.where(hsum < 360, (hsum + 360) / 2, (hsum - 360) / 2)))
    dh = np.where(dh > 180, dh - 360, np.where(dh < -180, dh + 360, dh))
    dh = np.where(C1p * C2p == 0, 0.0, dh)
    dHp = 2 * np.sqrt(C1p * C2p) * np.sin(np.radians(dh / 2))
    Lm = (L1 + L2) / 2
    Cmp = (C1p + C2p) / 2
    T = (1 - 0.17 * np.cos(np.radians(hm - 30)) + 0.24 * np.cos(np.radians(2 * hm)) +
         0.32 * np.cos(np.radians(3 * hm + 6)) - 0.20 * np.cos(np.radians(4 * hm - 63)))
    dtheta = 30 * np.exp(-(((hm - 275) / 25) ** 2))
    Rc = 2 * np.sqrt(Cmp ** 7 / (Cmp ** 7 + 25.0 ** 7))
    Sl = 1 + 0.015 * (Lm - 50) ** 2 / np.sqrt(20 + (Lm - 50) ** 2)
    Sc = 1 + 0.045 * Cmp
    Sh = 1 + 0.015 * Cmp * T
    Rt = -np.sin(np.radians(2 * dtheta)) * Rc
    return np.sqrt((dLp / Sl) ** 2 + (dCp / Sc) ** 2 + (dHp / Sh) ** 2 + Rt * (dCp / Sc) * (dHp / Sh))


def luminance(rgb):
    return rgb @ np.array([0.2126, 0.7152, 0.0722])


def compare(reference, candidate, scene):
    """Per pixel CIEDE2000 over the ball, and the whole frame's relative
    luminance difference of candidate against reference; scene:
    exported_scene's."""
    height, width, _ = reference.shape
    mask = ball_mask(width, height, scene)
    de = ciede2000(linear_to_lab(reference), linear_to_lab(candidate))[mask]
    frame = (luminance(candidate).mean() - luminance(reference).mean()) / luminance(reference).mean()
    return {"mean": float(de.mean()), "median": float(np.median(de)), "p95": float(np.percentile(de, 95)),
            "luminance": float(frame)}
