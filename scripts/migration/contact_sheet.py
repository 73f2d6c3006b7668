"""The contact sheet of scripts/compare-migration: each look's renders side
by side, two looks to a row, with the column headings on top and each
look's number (its row in docs/migration.md) and name above its tiles."""
import numpy as np
from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"  # fonts-dejavu-core
INK, PAPER = (40, 40, 40), (255, 255, 255)
GAP, TILE_GAP, ROW_GAP, HEADING, CAPTION = 8, 2, 6, 22, 18


def write(path, looks, columns, per_row=2):
    """looks: (caption, [tile per column]) with tiles of one size as 8-bit
    sRGB arrays; columns: the columns' headings."""
    tile_height, tile_width, _ = looks[0][1][0].shape
    look_width = tile_width * len(columns) + TILE_GAP * (len(columns) - 1)
    width = per_row * look_width + (per_row - 1) * GAP
    rows = (len(looks) + per_row - 1) // per_row
    row_height = CAPTION + tile_height + ROW_GAP
    sheet = Image.new("RGB", (width, HEADING + rows * row_height), PAPER)
    draw = ImageDraw.Draw(sheet)
    heading_font = ImageFont.truetype(FONT, 13)
    caption_font = ImageFont.truetype(FONT, 12)
    for slot in range(min(per_row, len(looks))):
        for c, heading in enumerate(columns):
            centre = slot * (look_width + GAP) + c * (tile_width + TILE_GAP) + tile_width // 2
            draw.text((centre, HEADING // 2), heading, fill=INK, font=heading_font, anchor="mm")
    for i, (caption, tiles) in enumerate(looks):
        left = (i % per_row) * (look_width + GAP)
        top = HEADING + (i // per_row) * row_height
        draw.text((left + 3, top + CAPTION // 2), caption, fill=INK, font=caption_font, anchor="lm")
        for c, tile in enumerate(tiles):
            sheet.paste(Image.fromarray(tile.astype(np.uint8), "RGB"), (left + c * (tile_width + TILE_GAP), top + CAPTION))
    sheet.save(path, optimize=True)
