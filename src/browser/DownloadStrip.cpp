/*
 * Keeps one row per download id in rows_ and redraws it for each state that the component signals.
 * Show finds or makes the row through RowFor, then draws at once or, for progress that comes too
 * soon, leaves the newest state to a timer. The first final state drawn marks the row finished,
 * and Arrange then starts its expiry, which ends in Close. Close calls Arrange again, so that a
 * hidden row can move up and begin its own time. The timers hold plain pointers and ids, so they
 * are disconnected before the strip or a row goes.
 */
#include "browser/DownloadStrip.h"

#include <glib/gi18n.h>

#include <glibmm/main.h>
#include <glibmm/ustring.h>

#include "framework/GLibMemory.h"

#include "browser/OutsideText.h"

namespace browser {

namespace {

// Limits the rows on screen, not those in rows_: with five downloads running the map holds five,
// and the last two stay hidden.
constexpr std::size_t kRows = 3;

using framework::GChars;
using framework::Printf;

// Decimal units, so 1500000 bytes read as 1.5 MB, with the separator of the locale.
std::string Size(std::uint64_t bytes) {
  return GChars(g_format_size(bytes)).get();
}

std::string Basename(const std::string& file) {
  return GChars(g_path_get_basename(file.c_str())).get();
}

// Why a download failed, in words a person can act on.
std::string Why(const DownloadState& state) {
  using Failure = DownloadState::Failure;
  // A reason without a sentence of its own leaves the switch and falls back on the engine's words,
  // or on "unknown error" where there are none.
  switch (state.failure) {
    case Failure::DiskFull:
      return _("the disk is full");
    case Failure::NotWritable:
      return Glib::ustring::compose(_("the folder %1 cannot be written to"),
                                    Isolated(state.detail));
    case Failure::NotWritten:
      return _("the file could not be written");
    case Failure::ConnectionLost:
      return _("the connection was lost");
    case Failure::None:
    case Failure::Other:
      break;
  }
  return state.detail.empty() ? std::string(_("unknown error")) : Isolated(state.detail);
}

}  // namespace

DownloadStrip::DownloadStrip(Component& component)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), component_(component) {
  get_style_context()->add_class("pane-downloads");
  // A show_all() on the window would otherwise reveal the empty strip; Arrange alone decides when
  // it is seen.
  set_no_show_all();
  component_.signal_download.connect(sigc::mem_fun(*this, &DownloadStrip::Show));
}

// The timeout's lambda captures `this`, which sigc++ does not track as it does the mem_fun above,
// so a timer left running would call into a strip that is gone. The `later` timers are ended by
// ~Row.
DownloadStrip::~DownloadStrip() {
  for (auto& [id, row] : rows_) row->expiry.disconnect();
}

DownloadStrip::Row& DownloadStrip::RowFor(std::uint64_t id) {
  if (auto found = rows_.find(id); found != rows_.end()) return *found->second;
  // A few rows at most: the oldest that has ended makes room.
  if (rows_.size() >= kRows)
    for (auto& [other, kept] : rows_)
      if (other != id && kept && kept->finished) {
        // Close erases from the map being walked, so the loop has to end right after it. Running
        // rows are passed over: if none has finished, the new row is added beyond the limit and
        // waits hidden.
        Close(other);
        break;
      }
  auto& row = rows_[id];
  row = std::make_unique<Row>();
  row->text.set_xalign(0);
  row->text.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
  row->text.set_hexpand(true);
  row->text.set_selectable(true);
  row->bar.set_valign(Gtk::ALIGN_CENTER);
  row->bar.set_size_request(120, -1);
  row->cancel.set_label(_("Cancel"));
  row->cancel.signal_clicked().connect([this, id] { component_.CancelDownload(id); });
  row->close.set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_BUTTON);
  row->close.set_relief(Gtk::RELIEF_NONE);
  row->close.set_tooltip_text(_("Close"));
  row->close.signal_clicked().connect([this, id] { Close(id); });
  row->box.get_style_context()->add_class("pane-download");
  row->box.pack_start(row->text, true, true);
  row->box.pack_start(row->bar, false, false);
  row->box.pack_start(row->cancel, false, false);
  row->box.pack_start(row->close, false, false);
  row->frame.add(row->box);
  row->frame.set_above_child(false);
  row->frame.add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
  // The row lives on the heap, so this pointer stays good while other rows come and go in the map.
  Row* self = row.get();
  row->frame.signal_enter_notify_event().connect([self](GdkEventCrossing*) {
    // Pointing at a row stops its time altogether; leaving it starts the full time again, not the
    // remainder.
    self->pointed = true;
    self->expiry.disconnect();
    return false;
  });
  // Into one of the row's own buttons is still on the row.
  row->frame.signal_leave_notify_event().connect([this, self, id](GdkEventCrossing* crossing) {
    if (crossing->detail == GDK_NOTIFY_INFERIOR) return false;
    self->pointed = false;
    if (self->finished) Expire(id);
    return false;
  });
  // Shows the row's children once, then shuts the frame off from later show_all() calls, which
  // would bring back rows that Arrange has hidden.
  row->frame.show_all();
  row->frame.set_no_show_all();
  pack_start(row->frame, false, false);
  Arrange();
  return *row;
}

void DownloadStrip::Expire(std::uint64_t id) {
  // Looked up by id, since the row may have been closed already.
  auto found = rows_.find(id);
  if (found == rows_.end()) return;
  Row& row = *found->second;
  row.expiry.disconnect();
  row.expiry = Glib::signal_timeout().connect(
      [this, id] {
        Close(id);
        return false;
      },
      kFinishedRowMs);
}

// A finished row's time runs from when the person can see it.
void DownloadStrip::Arrange() {
  // The map is ordered by id, so the lowest ids get the places: with rows 1, 2, 3 and 4, closing 2
  // brings 4 into view. A timer already running is left alone, or each new download would prolong
  // the finished rows.
  std::size_t shown = 0;
  for (auto& [id, row] : rows_) {
    const bool visible = shown++ < kRows;
    row->frame.set_visible(visible);
    if (visible && row->finished && !row->pointed && !row->expiry.connected()) Expire(id);
  }
  set_visible(!rows_.empty());
}

void DownloadStrip::Show(const DownloadState& state) {
  Row& row = RowFor(state.id);
  // A waiting draw holds an older state; left to run, it could paint progress over "Saved" or
  // "Cancelled".
  row.later.disconnect();
  if (state.phase == DownloadState::Phase::Receiving) {
    // Microseconds. `drawn` starts at 0, so a new row's first progress is normally drawn at once.
    // Final states skip this check and are never held back.
    const gint64 now = g_get_monotonic_time(), due = row.drawn + kProgressEveryMs * 1000;
    if (now < due) {
      row.latest = state;
      // The wait is rounded up to whole milliseconds: with 30500 microseconds to go it is 31 ms,
      // so the draw does not come before it is due.
      row.later = Glib::signal_timeout().connect(
          [this, id = state.id] {
            if (auto found = rows_.find(id); found != rows_.end())
              Draw(*found->second, found->second->latest);
            return false;
          },
          static_cast<unsigned>((due - now + 999) / 1000));
      return;
    }
  }
  Draw(row, state);
}

void DownloadStrip::Draw(Row& row, const DownloadState& state) {
  row.drawn = g_get_monotonic_time();
  // Names and reasons come from servers and file systems.
  const std::string name = Isolated(Basename(state.file));
  const bool running = state.phase == DownloadState::Phase::Receiving;
  row.bar.set_visible(running);
  row.cancel.set_visible(running);
  row.close.set_visible(!running);
  // Only the first final state gets in here; Arrange needs `finished` already set in order to
  // start the row's time.
  if (!running && !row.finished) {
    row.finished = true;
    Arrange();
  }
  std::string text;
  switch (state.phase) {
    case DownloadState::Phase::Receiving:
      // A negative progress means the size is unknown: the bar pulses and the bytes received stand
      // in for the percentage. The percentage is cut, not rounded, so 0.999 shows 99 % and 100 %
      // appears only at the full size.
      if (state.progress >= 0) {
        row.bar.set_fraction(state.progress);
        text = Printf(_("Saving %s \u2014 %s"), name,
                      std::to_string(int(state.progress * 100)) + " %");
      } else {
        row.bar.pulse();
        text = Printf(_("Saving %s \u2014 %s"), name, Size(state.received));
      }
      break;
    case DownloadState::Phase::Saved:
      text = Printf(_("Saved: %s"), Isolated(state.file));
      break;
    case DownloadState::Phase::Cancelled:
      text = Printf(_("Cancelled: %s was not saved"), name);
      break;
    case DownloadState::Phase::Failed:
      text = Printf(_("%s was not saved: %s"), name, Why(state));
      break;
  }
  if (state.phase == DownloadState::Phase::Failed)
    row.text.get_style_context()->add_class("error");
  else
    row.text.get_style_context()->remove_class("error");
  // Unchanged text keeps what the person selected in it.
  if (row.text.get_text() != text) row.text.set_text(text);
}

// The row goes once its signal has returned.
void DownloadStrip::Close(std::uint64_t id) {
  auto found = rows_.find(id);
  if (found == rows_.end()) return;
  // Close may be running inside the click handler of this row's own button, so the row must
  // outlive the call. The idle slot below keeps it until the main loop is next idle; it is a
  // shared_ptr because a slot's functor has to be copyable.
  std::shared_ptr<Row> row(std::move(found->second));
  rows_.erase(found);
  row->expiry.disconnect();
  remove(row->frame);
  // After the erase, so that the freed place goes to the next row, and the strip hides when none
  // is left.
  Arrange();
  Glib::signal_idle().connect_once([row] {});
}

}  // namespace browser
