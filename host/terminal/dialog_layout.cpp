/*
 * Turns a dialog measured in dialog units into a grid of character cells. layoutDialog chooses
 * what to draw, clusters the tops and edges into bands that share a row, fits the columns band by
 * band, wraps the texts, and last gives each band its row, with lists taking up spare height. The
 * order matters: wrapping needs final widths, and rows need both the line counts and the columns.
 * Beware of three index spaces: `boxes` follows the dialog's own items, `container` and
 * `listExtra` follow layout.items, and bands hold positions in `things`.
 */
#include "host/terminal/dialog_layout.h"

#include <algorithm>
#include <cmath>

#include "host/services/button_pictures.h"

namespace terminal {
namespace {

using alchemw::Dialog;
using alchemw::DialogItem;
using alchemw::ItemKind;

constexpr int Tolerance = 5;    // dialog units: tops this close share a row
constexpr int EdgeSlack = 2;    // an item this close to a frame's top sits on its edge
constexpr int MinListRows = 3;  // rows a list keeps before the leftovers are shared out
constexpr int DuPerCell = 4;    // dialog units to a character, when there is room

// The low four bits of a style choose a text's alignment or a frame's type; the higher bits are
// ignored.
constexpr std::uint32_t SS_TypeMask = 0x0F;


// One height in the dialog that needs a row. A frame yields a Top and a Bottom, a list an Item and
// a ListEnd, other parts one Item. The enum values are the sort order at equal height: what ends
// there comes before what begins there.
struct Thing {
  enum Kind { ListEnd = 0, Bottom = 1, Top = 2, Item = 3 };
  Kind kind = Item;
  std::size_t placed = 0;  // index into the layout's items
  int y = 0;               // dialog units
  int band = -1;
};

struct Box {
  int x0, x1, y0, y1;  // dialog units
};

Box boxOf(const DialogItem& item) {
  const auto& l = item.layout;
  return Box{l.x, l.x + l.width, l.y, l.y + l.height};
}

// The right edge is exclusive: boxes spanning 0 to 10 and 10 to 20 only touch and do not overlap.
bool overlapX(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1; }

// Item `b` lies inside frame `f`, below its top edge.
bool inside(const Box& f, const Box& b) { return overlapX(f, b) && b.y0 > f.y0 + EdgeSlack && b.y0 < f.y1; }

// Edges may coincide, so a box contains itself; callers must compare different items.
bool contains(const Box& outer, const Box& inner) {
  return inner.x0 >= outer.x0 && inner.x1 <= outer.x1 && inner.y0 >= outer.y0 && inner.y1 <= outer.y1;
}

int textAlign(const DialogItem& item) {
  const std::uint32_t t = item.layout.style & SS_TypeMask;
  return t == 1 ? 1 : t == 2 ? 2 : 0;
}

// CR, LF and CR LF each end one line. The result is never empty: an empty text gives one empty
// line, and "a\r\nb\r" gives "a", "b" and an empty line.
std::vector<std::string> explicitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  lines.push_back(line);
  return lines;
}

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// The text without its '&' marks or, when nothing is left, the caption of the picture found by the
// control's id. An empty result makes layoutDialog leave the button out.
std::string buttonCaption(const DialogItem& item) {
  std::string label;
  for (char c : item.text)
    if (c != '&') label += c;
  if (!label.empty()) return label;
  const alchemw::ButtonPicture* picture = alchemw::buttonPicture(item.layout.id);
  return picture ? std::string(picture->caption) : std::string();
}

// Breaks each explicit line at spaces, counting bytes as cells. A line that fits keeps its
// indentation, while one that must be broken loses the spaces at each break and at its start.
// Widths below 1 count as 1, so that every cut moves forward.
std::vector<std::string> wrapText(const std::string& text, int width) {
  if (width < 1) width = 1;
  std::vector<std::string> out;
  for (const std::string& raw : explicitLines(text)) {
    std::string line = trimRight(raw);
    if (static_cast<int>(line.size()) <= width) {
      out.push_back(line);
      continue;
    }
    std::size_t start = 0;
    while (start < line.size()) {
      while (start < line.size() && line[start] == ' ') ++start;
      if (start >= line.size()) break;
      std::size_t end = start + static_cast<std::size_t>(width);
      if (end >= line.size()) {
        out.push_back(line.substr(start));
        break;
      }
      // The search includes position `end`, so a word that ends exactly at the width still fits:
      // "one two three" at width 7 finds the space at 7 and gives "one two", then "three".
      std::size_t cut = line.rfind(' ', end);
      if (cut == std::string::npos || cut <= start) cut = end;  // a word longer than the line
      out.push_back(trimRight(line.substr(start, cut - start)));
      start = cut;
    }
  }
  return out;
}

// The result lists only the drawn items, in dialog order, each pointing back through its `index`.
// When the rows needed exceed maxHeight, `fits` is false and clientHeight is capped, but the items
// keep their full rows.
DialogLayout layoutDialog(const Dialog& dialog, int maxWidth, int maxHeight) {
  DialogLayout layout;
  const auto& items = dialog.items();
  const int duWidth = std::max<int>(1, dialog.layout().width);
  // Shrinks to the terminal but never enlarges past a quarter cell per unit. With 80 columns, a
  // dialog 400 units wide scales by 0.2 to 80 cells, and one 200 wide by 0.25 to 50.
  const double sx = std::min(1.0 / DuPerCell, static_cast<double>(std::max(1, maxWidth)) / duWidth);
  auto cell = [sx](int du) { return static_cast<int>(std::lround(du * sx)); };
  layout.clientWidth = std::max(1, cell(duWidth));

  // What to draw. Frames that hold another frame are the raised panels
  // BWCC puts behind a group: their edges would only crowd the group's.
  std::vector<Box> boxes;
  for (const DialogItem& item : items) boxes.push_back(boxOf(item));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const DialogItem& item = items[i];
    PlacedItem p;
    p.index = i;
    switch (item.kind) {
      case ItemKind::Frame: {
        const std::uint32_t type = item.layout.style & SS_TypeMask;
        if (type == 2 || type == 4) {
          p.part = Part::HLine;
        } else if (type == 3 || type == 5) {
          p.part = Part::VLine;
        } else {
          bool holdsFrame = false;
          for (std::size_t j = 0; j < items.size(); ++j)
            if (j != i && items[j].kind == ItemKind::Frame && contains(boxes[i], boxes[j])) holdsFrame = true;
          // A caption keeps such a frame, since dropping it would lose the text.
          if (holdsFrame && item.text.empty()) continue;
          p.part = type == 6 && item.text.empty() ? Part::RaisedPanel : Part::Group;
        }
        break;
      }
      case ItemKind::Static:
      case ItemKind::Other:
        // An empty Static stays and holds its row with one blank line; an empty Other is left out.
        if (item.kind == ItemKind::Other && item.text.empty()) continue;
        p.part = Part::Text;
        p.align = textAlign(item);
        break;
      case ItemKind::Edit: p.part = Part::Edit; break;
      case ItemKind::List: p.part = Part::List; break;
      case ItemKind::Combo: p.part = Part::Combo; break;
      case ItemKind::Radio: p.part = Part::Radio; break;
      case ItemKind::CheckBox: p.part = Part::CheckBox; break;
      case ItemKind::Button:
        if (buttonCaption(item).empty()) continue;  // a picture without a meaning
        p.part = Part::Button;
        break;
    }
    layout.items.push_back(p);
  }

  // Rows: things that need a row, clustered into bands.
  std::vector<Thing> things;
  for (std::size_t k = 0; k < layout.items.size(); ++k) {
    const PlacedItem& p = layout.items[k];
    const Box& b = boxes[p.index];
    // Vertical lines claim no row; their extent is read off the finished rows at the end.
    if (p.part == Part::VLine) continue;
    if (p.part == Part::Group || p.part == Part::RaisedPanel) {
      things.push_back(Thing{Thing::Top, k, b.y0});
      things.push_back(Thing{Thing::Bottom, k, b.y1});
    } else {
      things.push_back(Thing{Thing::Item, k, b.y0});
      if (p.part == Part::List) things.push_back(Thing{Thing::ListEnd, k, b.y1});
    }
  }
  // Banding compares each thing with the newest band only, so it relies on this order. Ties keep
  // the dialog's order.
  std::stable_sort(things.begin(), things.end(), [](const Thing& a, const Thing& b) {
    return a.y != b.y ? a.y < b.y : a.kind < b.kind;
  });
  auto boxOfThing = [&](const Thing& t) { return boxes[layout.items[t.placed].index]; };
  // Two things that must not share a row.
  auto apart = [&](const Thing& a, const Thing& b) {
    if (a.placed == b.placed) return a.kind != b.kind;
    const Box fa = boxOfThing(a), fb = boxOfThing(b);
    // EdgeSlack decides here: with a frame's top at 10, an item at 12 may share the border's row,
    // while one at 13 lies inside and needs its own.
    if (a.kind == Thing::Top && inside(fa, fb)) return true;
    if (b.kind == Thing::Top && inside(fb, fa)) return true;
    if (a.kind == Thing::Bottom && (inside(fa, fb) || (b.kind == Thing::Bottom && contains(fa, fb)))) return true;
    if (b.kind == Thing::Bottom && (inside(fb, fa) || (a.kind == Thing::Bottom && contains(fb, fa)))) return true;
    return false;
  };
  std::vector<std::vector<std::size_t>> bands;
  for (std::size_t t = 0; t < things.size(); ++t) {
    bool joined = false;
    if (!bands.empty()) {
      const auto& band = bands.back();
      const int y0 = things[band.front()].y;
      // Distance is taken from the band's first thing, not its latest, so small steps cannot
      // stretch a band. Of tops at 10, 14 and 17, the second joins the first, and the third starts
      // a new band.
      if (things[t].y - y0 <= Tolerance &&
          std::none_of(band.begin(), band.end(), [&](std::size_t o) { return apart(things[o], things[t]); })) {
        bands.back().push_back(t);
        joined = true;
      }
    }
    if (!joined) bands.push_back({t});
    things[t].band = static_cast<int>(bands.size()) - 1;
  }

  // Columns: scaled, then moved apart within each band where texts need it.
  for (PlacedItem& p : layout.items) {
    const Box& b = boxes[p.index];
    p.col = cell(b.x0);
    // Rounding both edges, not the width, keeps neighbours touching. At 0.25, units 11 to 21
    // become cells 3 to 5, width 2; a rounded width of 3 would run into an item that starts at 21.
    p.width = std::max(1, cell(b.x1) - p.col);
  }
  // The innermost drawn frame that holds each item (-1: the dialog).
  std::vector<int> container(layout.items.size(), -1);
  for (std::size_t k = 0; k < layout.items.size(); ++k) {
    for (std::size_t f = 0; f < layout.items.size(); ++f) {
      const PlacedItem& fp = layout.items[f];
      if (f == k || (fp.part != Part::Group && fp.part != Part::RaisedPanel)) continue;
      if (!contains(boxes[fp.index], boxes[layout.items[k].index])) continue;
      // A candidate replaces the current frame only when it lies within it, so the innermost one
      // wins whatever the item order.
      if (container[k] < 0 || contains(boxes[layout.items[static_cast<std::size_t>(container[k])].index], boxes[fp.index]))
        container[k] = static_cast<int>(f);
    }
  }
  for (std::size_t k = 0; k < layout.items.size(); ++k) layout.items[k].container = container[k];
  // The first cell right of the frame's border. Frames are not among the items moved below, so
  // their columns hold still during both passes.
  auto interiorLeft = [&](std::size_t k) {
    return container[k] < 0 ? 0 : layout.items[static_cast<std::size_t>(container[k])].col + 1;
  };
  auto interiorRight = [&](std::size_t k) {  // one past the last cell
    if (container[k] < 0) return layout.clientWidth;
    const PlacedItem& f = layout.items[static_cast<std::size_t>(container[k])];
    return f.col + f.width - 1;
  };
  // Two passes over each band: left to right to widen items for their texts and push them apart,
  // then right to left to bring back what ran past the edge.
  for (const auto& band : bands) {
    std::vector<std::size_t> row;
    for (std::size_t t : band)
      if (things[t].kind == Thing::Item) row.push_back(things[t].placed);
    std::stable_sort(row.begin(), row.end(),
                     [&](std::size_t a, std::size_t b) { return layout.items[a].col < layout.items[b].col; });
    int prevEnd = -1;
    for (std::size_t k : row) {
      PlacedItem& p = layout.items[k];
      const DialogItem& item = items[p.index];
      // One blank cell separates neighbours: if the previous item ends before column 10, the next
      // starts at 11 or later.
      const int gap = std::max(interiorLeft(k), prevEnd < 0 ? 0 : prevEnd + 1);
      const int targetEnd = p.col + p.width;
      if (p.part == Part::Text) {
        const auto lines = explicitLines(item.text);
        int longest = 0;
        for (const auto& l : lines) longest = std::max<int>(longest, static_cast<int>(trimRight(l).size()));
        // Decides whether a text wraps at its box's width or widens to its longest line. One
        // overlong line in a box 16 units high wraps, since 8 is less than 12; at height 10, 8 is
        // not less than 6, so it widens. Right-aligned text always widens, and overlong centred
        // text always wraps.
        const bool block = p.align != 2 && (lines.size() > 1 || longest > p.width) &&
                           static_cast<int>(lines.size()) * 8 < item.layout.height - 4;
        const bool wrapped = p.align == 1 && longest > p.width;
        if (!block && !wrapped) p.width = std::max(p.width, longest);
        if (p.align == 2) {
          // Keeps the right edge and grows leftwards, as far as `gap` allows: a text of 8 in
          // columns 10 to 14 starts at 7.
          p.col = std::max(gap, targetEnd - p.width);
        } else {
          p.col = std::max(gap, p.col);
        }
      } else if (p.part == Part::Radio || p.part == Part::CheckBox) {
        p.col = std::max(gap, p.col);
        p.width = std::max(p.width, 4 + static_cast<int>(item.text.size()));
      } else if (p.part == Part::Button) {
        p.col = std::max(gap, p.col);
        p.width = std::max({p.width, static_cast<int>(buttonCaption(item).size()), 4});
      } else if (p.part != Part::HLine) {
        p.col = std::max(gap, p.col);
        const int minWidth = p.part == Part::Edit ? 3 : p.part == Part::Combo ? 6 : 4;
        // A field pushed right gives up width to keep its right edge, down to a minimum. At column
        // 10 with width 20 and a gap of 14, it becomes column 14 with width 16.
        p.width = std::max(minWidth, targetEnd - p.col);
      }
      prevEnd = p.col + p.width;
    }
    // A row that runs past the right edge moves left as far as it must.
    int limit = row.empty() ? layout.clientWidth : interiorRight(row.back());
    for (auto it = row.rbegin(); it != row.rend(); ++it) {
      PlacedItem& p = layout.items[*it];
      // `limit` is one past the last usable cell, set by the item's own frame and by its
      // right-hand neighbour, whichever is nearer.
      limit = std::min(limit, interiorRight(*it));
      const int shadow = p.part == Part::Button ? 1 : 0;
      // A button also needs a column for its shadow. With limit 40, one of width 10 at column 32
      // moves to 29, and its left neighbour must then end by 28.
      if (p.col + p.width + shadow > limit) p.col = std::max(interiorLeft(*it), limit - p.width - shadow);
      // When moving left is not enough, fields are narrowed, but texts and buttons keep their
      // width.
      if (p.col + p.width + shadow > limit && p.part != Part::Text && p.part != Part::Button)
        p.width = std::max(1, limit - p.col);
      limit = p.col - 1;
    }
  }
  // A text block in a frame with nothing to its right may take the room up
  // to the dialog's edge, so that it needs fewer lines.
  auto frameOf = [&](const PlacedItem& t) -> PlacedItem* {
    PlacedItem* best = nullptr;
    for (PlacedItem& f : layout.items)
      if ((f.part == Part::Group || f.part == Part::RaisedPanel) && contains(boxes[f.index], boxes[t.index]) &&
          (best == nullptr || contains(boxes[best->index], boxes[f.index])))
        best = &f;
    return best;
  };
  for (PlacedItem& p : layout.items) {
    if (p.part != Part::Text) continue;
    const std::string& text = items[p.index].text;
    // More lines than the text has itself means that wrapping had to break some.
    if (wrapText(text, p.width).size() > explicitLines(text).size()) {
      PlacedItem* f = frameOf(p);
      const Box fb = f ? boxes[f->index] : Box{};
      // With no frame this is false before the empty `fb` is ever consulted. Any drawn item that
      // starts right of the frame and overlaps it in height blocks the widening.
      const bool clear = f && std::none_of(layout.items.begin(), layout.items.end(), [&](const PlacedItem& o) {
        const Box ob = boxes[o.index];
        return &o != f && ob.x0 >= fb.x1 && ob.y0 < fb.y1 && fb.y0 < ob.y1;
      });
      if (clear && f->col + f->width < layout.clientWidth) {
        f->width = layout.clientWidth - f->col;
        p.col = f->col + 1;
        // Leaves both border columns free: in a client of 50, a frame at column 5 becomes 45 wide
        // and its text 43.
        p.width = f->width - 2;
      }
    }
    p.lines = wrapText(text, p.width);
    if (p.lines.empty()) p.lines.push_back({});
  }

  // Rows: each band below the previous one and below whatever earlier
  // thing it overlaps.
  auto rowsOf = [&](const Thing& t) {
    const PlacedItem& p = layout.items[t.placed];
    // A list's end only marks a position and takes no row of its own.
    if (t.kind == Thing::ListEnd) return 0;
    if (t.kind != Thing::Item) return 1;
    if (p.part == Part::Text) return static_cast<int>(p.lines.size());
    if (p.part == Part::List) return MinListRows;
    if (p.part == Part::Button) return 2;  // the face and its shadow
    return 1;
  };
  // Uses the fitted columns in cells, so items that grew into each other are stacked even if their
  // boxes in dialog units lay side by side.
  auto spanOf = [&](const Thing& t) {
    const PlacedItem& p = layout.items[t.placed];
    return std::pair<int, int>(p.col, p.col + p.width);
  };
  // The frame a thing's row is ordered within: an edge belongs to the
  // frame around its own frame.
  auto scopeOf = [&](const Thing& t) {
    return container[t.placed];
  };
  std::vector<int> bandRow(bands.size(), 0);
  std::vector<int> thingRow(things.size(), 0);
  // Fills bandRow and thingRow from the top, overwriting both, so it can run again with other list
  // sizes. A band goes one row below earlier bands of the same frame, and below the full height of
  // any earlier thing it overlaps in columns. After a three-line text at row 2, a band under it
  // starts at row 5, but one merely beside it in the same frame at row 3. Different frames side by
  // side can use the same rows.
  auto assignRows = [&](const std::vector<int>& listExtra) {
    for (std::size_t bi = 0; bi < bands.size(); ++bi) {
      int row = 0;
      // Below every earlier band in the same frame.
      for (std::size_t bj = 0; bj < bi; ++bj) {
        bool shared = false;
        for (std::size_t t : bands[bi])
          for (std::size_t o : bands[bj])
            if (scopeOf(things[t]) == scopeOf(things[o])) shared = true;
        if (shared) row = std::max(row, bandRow[bj] + 1);
      }
      for (std::size_t t : bands[bi]) {
        const auto [c0, c1] = spanOf(things[t]);
        for (std::size_t o = 0; o < things.size(); ++o) {
          if (things[o].band < 0 || things[o].band >= static_cast<int>(bi)) continue;
          const auto [d0, d1] = spanOf(things[o]);
          if (c0 >= d1 || d0 >= c1) continue;
          int rows = rowsOf(things[o]);
          if (things[o].kind == Thing::Item && layout.items[things[o].placed].part == Part::List)
            rows = std::max(1, rows + listExtra[things[o].placed]);
          row = std::max(row, thingRow[o] + rows);
        }
      }
      // The whole band takes the lowest row that any of its members needs, which keeps labels and
      // fields aligned.
      bandRow[bi] = row;
      for (std::size_t t : bands[bi]) thingRow[t] = row;
    }
    int total = 0;
    for (std::size_t t = 0; t < things.size(); ++t) total = std::max(total, thingRow[t] + rowsOf(things[t]));
    return total;
  };
  std::vector<int> listExtra(layout.items.size(), 0);
  std::vector<std::size_t> lists;
  for (std::size_t k = 0; k < layout.items.size(); ++k)
    if (layout.items[k].part == Part::List) lists.push_back(k);
  int total = assignRows(listExtra);
  if (!lists.empty() && total != maxHeight) {
    // Share the difference among the lists: more rows for listings on a
    // tall terminal (never more than the list has entries), fewer on a
    // short one.
    const int spare = maxHeight - total;
    for (std::size_t n = 0; n < lists.size(); ++n) {
      const std::size_t k = lists[n];
      // The remainder goes to the first lists, one row each: 5 spare rows for two lists make 3 and
      // 2.
      int extra = spare / static_cast<int>(lists.size()) + (static_cast<int>(n) < spare % static_cast<int>(lists.size()) ? 1 : 0);
      const int entries = static_cast<int>(items[layout.items[k].index].entries.size());
      // A list with 4 entries can gain one row over its minimum of three; the next line lets a
      // list shrink to one row but no further.
      extra = std::min(extra, std::max(0, entries - MinListRows));
      extra = std::max(extra, 1 - MinListRows);
      listExtra[k] = extra;
    }
    total = assignRows(listExtra);
  }
  layout.clientHeight = std::min(total, std::max(1, maxHeight));
  layout.fits = total <= maxHeight;

  // All rows are set before any height, because the heights below subtract p.row.
  for (std::size_t t = 0; t < things.size(); ++t) {
    PlacedItem& p = layout.items[things[t].placed];
    if (things[t].kind == Thing::Item || things[t].kind == Thing::Top) p.row = thingRow[t];
  }
  for (std::size_t t = 0; t < things.size(); ++t) {
    PlacedItem& p = layout.items[things[t].placed];
    // A frame's height counts both borders: top at row 2 and bottom at 6 make 5. A list's end is
    // exclusive: from row 3 to an end at 8 is also 5, so a list fills whatever room opened above
    // its end.
    if (things[t].kind == Thing::Bottom || things[t].kind == Thing::ListEnd) p.height = std::max(1, thingRow[t] - p.row + (things[t].kind == Thing::Bottom ? 1 : 0));
    else if (things[t].kind == Thing::Item && p.part != Part::List) p.height = rowsOf(things[t]);
  }
  // Vertical lines run from the first band at or below their top to the
  // last band above their bottom.
  for (PlacedItem& p : layout.items) {
    if (p.part != Part::VLine) continue;
    const Box& b = boxes[p.index];
    int first = -1, last = -1;
    for (std::size_t t = 0; t < things.size(); ++t) {
      // `things` is sorted by height, so the first match is the topmost. With no match, row 0 and
      // height 1 are the floor.
      if (things[t].y >= b.y0 && first < 0) first = thingRow[t];
      if (things[t].y <= b.y1) last = std::max(last, thingRow[t]);
    }
    p.row = std::max(0, first);
    p.height = std::max(1, last - p.row + 1);
    p.width = 1;
  }
  return layout;
}

}  // namespace terminal
