"""The pages the benchmark serves from 127.0.0.1, and what each shows once
painted: three small pages and one of about 1 MB, each a solid, distinct
background colour (the big one's text is in that colour too); an article
with 30 images (PNGs made here, about 70 kB each, each of one colour with a
grain); a long page of coloured sections and text; a page with a CSS
animation; and real documents nobody here wrote, Python's HTML
documentation as Debian's python3-doc installs it (under /doc/), where that
package is installed."""

import mimetypes
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))

import rig  # noqa: E402
from rig import layout  # noqa: E402

class Page:
    """A page, the colour it shows when painted, and where to look for it
    (client-area points)."""

    def __init__(self, html, rgb, points=layout.PANE_POINTS):
        self.html, self.rgb, self.points = html, rgb, points


def document(title, style, body):
    return ("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>%s</title>"
            "<style>%s</style></head><body>\n%s</body></html>\n" % (title, style, body))


def hexcolour(rgb):
    return "#%02x%02x%02x" % rgb


WORDS = ["lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed",
         "do", "eiusmod", "tempor"]


def paragraphs(size):
    """Paragraphs of words, at least size bytes in all."""
    paras, total, i = [], 0, 0
    while total < size:
        para = "<p>" + " ".join(WORDS[(i * 7 + k) % len(WORDS)] for k in range(60)) + "</p>\n"
        paras.append(para)
        total += len(para)
        i += 1
    return "".join(paras)


SOLID = {"/a": (200, 30, 30), "/b": (30, 150, 60), "/c": (40, 70, 200), "/big": (230, 150, 20)}
NAV_CYCLE = ["/a", "/b", "/c"]

# The article's images: 6 x 5 across the first screen, clear of a scroll bar.
IMAGES, IMAGE_COLUMNS = 30, 6
IMAGE_SIZE, IMAGE_SHOWN, IMAGE_STEP = (256, 192), (96, 46), (100, 50)
IMAGE_GRAIN = 6
ARTICLE_TOP = (4, 4)


def image_colour(i):
    return (40 + (i * 53) % 180, 40 + (i * 97) % 180, 40 + (i * 31) % 180)


def image_centre(i):
    """Where image i's centre is, in the client area."""
    col, row = i % IMAGE_COLUMNS, i // IMAGE_COLUMNS
    return (layout.PANE_RECT.x + ARTICLE_TOP[0] + col * IMAGE_STEP[0] + IMAGE_SHOWN[0] // 2,
            layout.PANE_RECT.y + ARTICLE_TOP[1] + row * IMAGE_STEP[1] + IMAGE_SHOWN[1] // 2)


def article():
    images = "".join(
        "<img src=\"/img/%d.png\" width=\"%d\" height=\"%d\" alt=\"\" style=\"left:%dpx;top:%dpx\">"
        % (i, IMAGE_SHOWN[0], IMAGE_SHOWN[1], ARTICLE_TOP[0] + (i % IMAGE_COLUMNS) * IMAGE_STEP[0],
           ARTICLE_TOP[1] + (i // IMAGE_COLUMNS) * IMAGE_STEP[1]) for i in range(IMAGES))
    height = ARTICLE_TOP[1] + (IMAGES // IMAGE_COLUMNS) * IMAGE_STEP[1]
    style = ("html,body{margin:0;background:#fff;color:#222;font:15px sans-serif}"
             "figure{position:relative;margin:0;height:%dpx}img{position:absolute}"
             "article{padding:0 12px}" % height)
    return document("article", style, "<figure>%s</figure><article><h1>An article</h1>%s</article>"
                    % (images, paragraphs(60_000)))


LONG_TOP = (90, 20, 120)
SECTION_COLOURS = [(240, 240, 230), (220, 235, 250), (250, 225, 215), (225, 245, 220)]


def long_page():
    sections = "".join("<section style=\"background:%s\">%s</section>"
                       % (hexcolour(SECTION_COLOURS[i % len(SECTION_COLOURS)]), paragraphs(3000))
                       for i in range(60))
    style = ("html,body{margin:0;color:#222;font:15px sans-serif}header{height:400px;background:%s}"
             "section{padding:8px 12px}" % hexcolour(LONG_TOP))
    return document("long", style, "<header></header>" + sections)


ANIMATION_BACKGROUND = (20, 20, 60)
BOX = layout.Rect(20, 80, 80, 80)  # in the pane, before it moves
BOX_TRAVEL = 480


def animation():
    style = ("html,body{margin:0;background:%s}"
             "div{position:absolute;left:%dpx;top:%dpx;width:%dpx;height:%dpx;background:#f0c020;"
             "animation:slide 2s linear infinite alternate}"
             "@keyframes slide{from{transform:translateX(0)}to{transform:translateX(%dpx)}}"
             % (hexcolour(ANIMATION_BACKGROUND), BOX.x, BOX.y, BOX.width, BOX.height, BOX_TRAVEL))
    return document("animation", style, "<div></div>")


def pages():
    """Path -> Page, and the images the article loads (path -> PNG)."""
    found = {}
    for path, rgb in SOLID.items():
        colour = hexcolour(rgb)
        if path == "/big":
            # text in the background colour: the engine parses, lays out and
            # paints all of it, yet the pane stays one solid colour
            html = document("big", "html,body{margin:0;background:%s;color:%s}" % (colour, colour),
                            paragraphs(1_000_000))
        else:
            html = document(path[1:], "html,body{margin:0;background:%s;color:#fff}" % colour,
                            "<p>page %s</p>\n" % path[1:])
        found[path] = Page(html, rgb)
    found["/article"] = Page(article(), None)
    found["/long"] = Page(long_page(), LONG_TOP)
    pane = layout.PANE_RECT
    found["/animation"] = Page(animation(), ANIMATION_BACKGROUND,
                               points=((317, pane.y + 20), (60, pane.y + pane.height - 20)))
    images = {"/img/%d.png" % i: rig.png(IMAGE_SIZE[0], IMAGE_SIZE[1], image_colour(i),
                                         IMAGE_GRAIN, seed=i) for i in range(IMAGES)}
    return found, images


# ---------------------------------------------------------------- real documents

# Where python3-doc puts its HTML (python3 links to the versioned folder).
DOCS_ROOTS = ("/usr/share/doc/python3/html",) + tuple(
    sorted(("/usr/share/doc/" + d + "/html" for d in os.listdir("/usr/share/doc")
            if d.startswith("python3.")), reverse=True) if os.path.isdir("/usr/share/doc") else ())
DOCS_INDEX = "/doc/library/index.html"  # the library's index
DOCS_LONG = "/doc/contents.html"  # its longest page, about 2.5 MB


def docs_root():
    """The folder of the installed documentation, or None."""
    for root in DOCS_ROOTS:
        if os.path.isfile(os.path.join(root, "contents.html")):
            return os.path.realpath(root)
    return None


def docs_pages(root):
    """Path -> a callable that serves that file of the documentation, read
    when asked for, so that the whole tree is not held in memory."""
    served = {}
    for folder, _, files in os.walk(root):
        for name in files:
            full = os.path.join(folder, name)
            kind = mimetypes.guess_type(name)[0] or "application/octet-stream"
            if kind.startswith("text/") or kind in ("application/javascript",):
                kind += "; charset=utf-8"

            def serve(_handler, full=full, kind=kind):
                with open(full, "rb") as f:
                    return kind, f.read()
            served["/doc/" + os.path.relpath(full, root)] = serve
    return served


def docs_walk(root, count):
    """count pages of the documentation for one page after another: the
    library's and the reference's pages, in a fixed order, as many times
    over as it takes."""
    found = []
    for part in ("library", "reference", "tutorial", "howto", "c-api", "faq", "using"):
        folder = os.path.join(root, part)
        if os.path.isdir(folder):
            found += ["/doc/%s/%s" % (part, n) for n in sorted(os.listdir(folder))
                      if n.endswith(".html")]
    return [found[i % len(found)] for i in range(count)] if found else []


def page_server():
    """The server, the pages to check by colour (path -> Page), and the
    documentation's folder (None where python3-doc is missing)."""
    found, images = pages()
    served = {path: page.html for path, page in found.items()}
    served.update({path: ("image/png", data) for path, data in images.items()})
    root = docs_root()
    if root:
        served.update(docs_pages(root))
    return rig.Server(served, headers={"Cache-Control": "no-store"}), found, root
