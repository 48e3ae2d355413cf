#!/usr/bin/env python3
"""Writes the nine tray images (data/icons/*.svg) from shared parts, so the emblem is
drawn once. Run from anywhere: python3 tools/make_icons.py"""

from pathlib import Path

ICONS = Path(__file__).resolve().parent.parent / "data" / "icons"

INK = "#0d2a4f"
HEAD = "#27548f"
BREAST = "#3f73b5"
FACE = "#f6f1e3"
BEAK = "#f29f05"
AMBER = "#f2b705"
RED = "#e01010"


def svg(body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" '
            'viewBox="0 0 32 32">\n' + body + '</svg>\n')


def owl(eyes):
    """The emblem: an owl that watches the mail. `eyes` is an iris colour, or None for
    closed eyes."""
    parts = [
        f'  <path d="M4.5 11 L6 1.5 L12.5 6.5 Z" fill="{HEAD}" stroke="{INK}" '
        'stroke-linejoin="round"/>\n',
        f'  <path d="M27.5 11 L26 1.5 L19.5 6.5 Z" fill="{HEAD}" stroke="{INK}" '
        'stroke-linejoin="round"/>\n',
        f'  <ellipse cx="16" cy="17.5" rx="12.5" ry="13" fill="{HEAD}" stroke="{INK}"/>\n',
        f'  <ellipse cx="16" cy="25" rx="6.5" ry="4.5" fill="{BREAST}"/>\n',
        f'  <circle cx="10.5" cy="13.5" r="5.5" fill="{FACE}" stroke="{INK}"/>\n',
        f'  <circle cx="21.5" cy="13.5" r="5.5" fill="{FACE}" stroke="{INK}"/>\n',
    ]
    if eyes:
        for cx in (10.5, 21.5):
            parts.append(f'  <circle cx="{cx}" cy="13.5" r="3" fill="{eyes}"/>\n')
            parts.append(f'  <circle cx="{cx}" cy="13.5" r="1.5" fill="#111"/>\n')
    else:
        for cx in (10.5, 21.5):
            parts.append(f'  <path d="M{cx - 3} 13.5 Q{cx} 16 {cx + 3} 13.5" fill="none" '
                         f'stroke="{INK}" stroke-width="1.5" stroke-linecap="round"/>\n')
    parts.append(f'  <path d="M16 17 L14 19.5 L16 22.5 L18 19.5 Z" fill="{BEAK}" '
                 f'stroke="{INK}" stroke-width="0.75" stroke-linejoin="round"/>\n')
    return "".join(parts)


def envelope(x, y, opened):
    """A 14 x 10 envelope with its top left corner at (x, y)."""
    parts = []
    if opened:
        parts.append(f'  <path d="M{x} {y} L{x + 7} {y - 6} L{x + 14} {y} Z" fill="#e4e4e4" '
                     'stroke="#333" stroke-linejoin="round"/>\n')
    parts.append(f'  <rect x="{x}" y="{y}" width="14" height="10" fill="#fff" stroke="#333"/>\n')
    if opened:
        parts.append(f'  <path d="M{x} {y + 10} L{x + 7} {y + 4} L{x + 14} {y + 10}" '
                     'fill="none" stroke="#333" stroke-width="0.8"/>\n')
        parts.append(f'  <rect x="{x + 3}" y="{y + 1.5}" width="8" height="3" fill="#ffd24a" '
                     'stroke="#333" stroke-width="0.5"/>\n')
    else:
        parts.append(f'  <path d="M{x} {y} L{x + 7} {y + 6} L{x + 14} {y}" fill="none" '
                     'stroke="#333" stroke-linejoin="round"/>\n')
    return "".join(parts)


# Frames 1 to 5: entering at the lower left, whole, opened, whole, leaving at the lower right.
ENVELOPES = [(-6.5, 20.5, False), (1.5, 19.5, False), (8.5, 19.5, True), (16.5, 19.5, False),
             (24.5, 20.5, False)]

# A 5 x 7 pixel font for SPAM!: one string per row, "#" a pixel.
GLYPHS = {
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "!": ["#", "#", "#", "#", "#", ".", "#"],
}


def spam():
    word = "SPAM!"
    width = sum(len(GLYPHS[c][0]) for c in word) + len(word) - 1
    # Tall letters: one unit wide, two high, so the word fills the square and stays on the
    # pixel grid at 32 and 16 pixels.
    x0 = (32 - width) // 2
    y0 = 9
    rects = []
    x = x0
    for c in word:
        glyph = GLYPHS[c]
        for row, line in enumerate(glyph):
            for col, pixel in enumerate(line):
                if pixel == "#":
                    rects.append(f"M{x + col} {y0 + 2 * row}h1v2h-1z")
        x += len(glyph[0]) + 1
    return svg('  <rect x="1" y="1" width="30" height="30" rx="2" fill="#ffd800" '
               'stroke="#a07a00" stroke-width="2"/>\n'
               f'  <path d="{"".join(rects)}" fill="#d00000" shape-rendering="crispEdges"/>\n')


def main():
    ICONS.mkdir(parents=True, exist_ok=True)
    files = {
        "nettoria.svg": svg(owl(AMBER)),
        "startup.svg": svg(owl(None)),
        "checking0.svg": svg(owl(RED)),
        "spam.svg": spam(),
    }
    for frame, (x, y, opened) in enumerate(ENVELOPES, start=1):
        files[f"checking{frame}.svg"] = svg(owl(RED) + envelope(x, y, opened))
    for name, text in files.items():
        (ICONS / name).write_text(text)


if __name__ == "__main__":
    main()
