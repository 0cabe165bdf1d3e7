"""Checks the DOM Chromium rendered from `arbo report` against the JSON of `arbo stats`.

Usage: check_report_dom.py DOM.html STATS.json FIGURE-ID...
Prints "ok" and exits 0, or names the first difference and exits 1.
"""
import json
import sys
from html.parser import HTMLParser

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent, self.children = tag, dict(attrs), parent, []

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def walk(self):
        yield self
        for c in self.children:
            if isinstance(c, Node):
                yield from c.walk()

    def find(self, tag=None, **attrs):
        for n in self.walk():
            if (tag is None or n.tag == tag) and all(n.attrs.get(k.replace("_", "-")) == v for k, v in attrs.items()):
                return n
        return None

    def all(self, tag):
        return [n for n in self.walk() if n.tag == tag]


class Builder(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", [], None)
        self.at = self.root

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.at)
        self.at.children.append(node)
        if tag not in VOID:
            self.at = node

    def handle_startendtag(self, tag, attrs):
        self.at.children.append(Node(tag, attrs, self.at))

    def handle_endtag(self, tag):
        n = self.at
        while n is not None and n.tag != tag:
            n = n.parent
        if n is not None and n.parent is not None:
            self.at = n.parent

    def handle_data(self, data):
        self.at.children.append(data)


def fail(message):
    print(message)
    sys.exit(1)


def same(cell, value, what):
    if value is None:
        if cell is not None and "data-value" in cell.attrs:
            fail(f"{what}: the page has {cell.attrs['data-value']}, the JSON null")
        return
    if cell is None or "data-value" not in cell.attrs:
        fail(f"{what}: no number in the page (JSON {value!r})")
    if float(cell.attrs["data-value"]) != value:
        fail(f"{what}: the page has {cell.attrs['data-value']}, the JSON {value!r}")


def main():
    builder = Builder()
    builder.feed(open(sys.argv[1], encoding="utf-8").read())
    doc = builder.root
    stats = json.load(open(sys.argv[2], encoding="utf-8"))
    figures = sys.argv[3:]

    # Nothing from elsewhere: no external resources, no links out of the page.
    for n in doc.walk():
        if n.tag in ("link", "iframe", "object", "embed", "img", "audio", "video", "source"):
            fail(f"<{n.tag}> in a self-contained page")
        for attribute in ("src", "href", "xlink:href", "action", "data"):
            v = n.attrs.get(attribute)
            if v is not None and not v.startswith("#"):
                fail(f"<{n.tag} {attribute}={v!r}> points out of the page")
    ids = [n.attrs["id"] for n in doc.walk() if "id" in n.attrs]
    if len(ids) != len(set(ids)):
        fail("ids used twice: " + ", ".join(sorted({i for i in ids if ids.count(i) > 1})[:5]))
    if doc.find("html").attrs.get("lang") != "en" or not doc.find("title").text().strip():
        fail("the page needs a language and a title")

    # Per data set, learners across: the JSON's means, SDs and marks, shown rounded.
    accuracy = doc.find("table", id="accuracy")
    if accuracy is None or accuracy.find("thead") is None or not accuracy.find("caption").text().strip():
        fail("no accuracy table with a caption and a header")
    for d in stats["datasets"]:
        row = accuracy.find("tr", data_dataset=d["name"])
        if row is None:
            fail(f"no row of {d['name']} in the accuracy table")
        for l in d["learners"]:
            cell = row.find("td", data_learner=l["learner"])
            what = f"{d['name']} {l['learner']}"
            if cell is None:
                fail(f"{what}: no cell")
            if float(cell.attrs["data-mean"]) != l["mean"] or float(cell.attrs["data-sd"]) != l["sd"]:
                fail(f"{what}: {cell.attrs['data-mean']} ± {cell.attrs['data-sd']}, the JSON {l['mean']} ± {l['sd']}")
            if cell.attrs["data-mark"] != (l["mark"] or ""):
                fail(f"{what}: mark {cell.attrs['data-mark']!r}, the JSON {l['mark']!r}")
            shown = f"{100 * l['mean']:.2f} ± {100 * l['sd']:.2f}"
            if not cell.text().startswith(shown):
                fail(f"{what}: shows {cell.text()!r}, not {shown!r}")

        # The table of the data set: runs, mean, SD, t, df, p of every learner.
        detail = doc.find("table", data_dataset=d["name"])
        if detail is None:
            fail(f"no table of {d['name']}")
        for l in d["learners"]:
            row = detail.find("tr", data_learner=l["learner"])
            if row is None:
                fail(f"{d['name']}: no row of {l['learner']}")
            cells = row.all("td")
            for cell, key in zip(cells, ["runs", "mean", "sd", "t", "df", "p"]):
                same(cell, l[key], f"{d['name']} {l['learner']} {key}")
            if l["p"] is not None:
                p = l["p"]
                shown = "<0.0001" if p < 0.0001 else f"{p:.4f}"
                if cells[5].text() != shown:
                    fail(f"{d['name']} {l['learner']}: p shows {cells[5].text()!r}, not {shown!r}")

    a = stats["across"]
    if a is not None:
        ranks = doc.find("table", id="ranks")
        for learner, rank in a["ranks"].items():
            row = ranks.find("tr", data_learner=learner)
            if row is None:
                fail(f"no rank of {learner}")
            same(row.find("td"), rank, f"rank of {learner}")
            if row.find("td").text() != f"{rank:.3f}":
                fail(f"rank of {learner} shows {row.find('td').text()!r}")
        omnibus = doc.find("table", id="omnibus")
        for test, statistic, p in [("friedman", a["friedman"], a["friedman_p"]),
                                   ("iman_davenport", a["iman_davenport"], a["iman_davenport_p"]),
                                   ("critical_difference", a["critical_difference"], None)]:
            row = omnibus.find("tr", data_test=test)
            if row is None:
                fail(f"no row of {test}")
            cells = row.all("td")
            same(cells[0], statistic, test)
            same(cells[1], p, test + " p")
        wilcoxon = doc.find("table", id="wilcoxon")
        for w in a["wilcoxon"]:
            row = wilcoxon.find("tr", data_learner=w["learner"])
            if row is None:
                fail(f"no Wilcoxon row of {w['learner']}")
            cells = row.all("td")
            same(cells[0], w["w"], f"Wilcoxon W of {w['learner']}")
            same(cells[1], w["p"], f"Wilcoxon p of {w['learner']}")
            same(cells[2], w["p_holm"], f"Holm p of {w['learner']}")
            if cells[3].text() != w["method"]:
                fail(f"Wilcoxon method of {w['learner']}: {cells[3].text()!r}, the JSON {w['method']!r}")

    # Every table has a header row and a caption; the sorting script ran (its buttons are there).
    for t in doc.all("table"):
        if t.find("thead") is None or t.find("caption") is None:
            fail(f"table {t.attrs.get('id', '')} without header or caption")
        if "sortable" in t.attrs.get("class", "") and t.find("thead").find("button") is None:
            fail(f"table {t.attrs.get('id', '')}: the sorting script did not run")

    # Every figure: an SVG picture with a title and a description, drawn (paths), and a caption.
    found = {n.attrs["id"]: n for n in doc.all("figure") if "id" in n.attrs}
    for f in figures:
        fig = found.get(f)
        if fig is None:
            fail(f"figure {f} is missing (the page has {', '.join(sorted(found))})")
        svg = fig.find("svg")
        if svg is None or svg.attrs.get("role") != "img" or not svg.attrs.get("aria-labelledby"):
            fail(f"figure {f}: no SVG image with a name")
        for part in svg.attrs["aria-labelledby"].split():
            named = doc.find(id=part)
            if named is None or not named.text().strip():
                fail(f"figure {f}: {part} is empty")
        if len([n for n in svg.walk() if n.tag in ("path", "polygon", "ellipse", "polyline")]) < 5:
            fail(f"figure {f}: the picture is empty")
        caption = fig.find("figcaption")
        if caption is None or not caption.text().strip():
            fail(f"figure {f}: no caption")
    if len(found) != len(figures):
        fail(f"{len(found)} figures, expected {len(figures)}: {', '.join(sorted(found))}")
    print("ok")


main()
