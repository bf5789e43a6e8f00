#include "gui/gui_view.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include <algorithm>

namespace zorvalin::gui {

GuiView::GuiView(wxFrame& frame, wxNotebook& notebook, MessagesPage& messages,
                 ResultViews& results, std::function<int()> row_height)
    : frame_(frame),
      notebook_(notebook),
      messages_(messages),
      results_(results),
      row_height_(std::move(row_height)) {}

void GuiView::set_status(int field, const std::string& text) {
  if (field < 0 || field >= kStatusFields) return;
  // A status field shows one line: the engine's closing line break is not drawn.
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (status_[field] == line) return;
  status_[field] = std::move(line);
  status_changed_[field] = true;
}

void GuiView::append(std::string_view text) { messages_.append(text); }

void GuiView::message_box(const std::string& caption, const std::string& text, MessageIcon icon) {
  show_now();
  if (message_box_handler) {
    message_box_handler(caption, text, icon);
    return;
  }
  const long style = icon == MessageIcon::error     ? wxICON_ERROR
                     : icon == MessageIcon::warning ? wxICON_WARNING
                                                    : wxICON_INFORMATION;
  wxMessageBox(wxString::FromUTF8(text), wxString::FromUTF8(caption), wxOK | style, &frame_);
}

void GuiView::show_page(ViewPage page) {
  notebook_.SetSelection(page == ViewPage::messages ? kMessagesPage : kTablePage);
}

// Repaints, key presses (Delete asks for a stop) and the test threads' log text are handled
// here while the driver waits; the status bar follows the run a few times a second. The grids
// are redrawn (in the Yield that follows their update) at most every kDisplayInterval, and
// never sooner than nine times what their last redraw took, so that drawing a large grid takes
// at most about a tenth of the run. Yield refuses to nest, so a handler that is itself
// processing events cannot recurse into another round.
void GuiView::process_pending_events() {
  const Clock::time_point now = Clock::now();
  if (now - events_processed_ < kEventsInterval) return;
  if (now - status_shown_ >= kDisplayInterval) {
    messages_.flush();
    show_status();
    status_shown_ = now;
  }
  const bool redraw_tables = tables_changed_ && now >= next_tables_;
  if (redraw_tables) show_tables();
  if (wxTheApp) wxTheApp->Yield(true);
  events_processed_ = Clock::now();
  if (redraw_tables)
    next_tables_ = now + std::max<Clock::duration>(kDisplayInterval, 9 * (events_processed_ - now));
}

void GuiView::clear_results() {
  results_.reset(row_height_());
  tables_changed_ = false;
  next_tables_ = {};
  notebook_.SetSelection(kTablePage);
}

void GuiView::tables_updated(const ResultTables&) { tables_changed_ = true; }

void GuiView::show_now(bool run_ended) {
  messages_.flush();
  show_status();
  show_tables(run_ended);
  status_shown_ = Clock::now();
}

void GuiView::show_status() {
  for (int field = 0; field < kStatusFields; ++field) {
    if (!status_changed_[field]) continue;
    status_changed_[field] = false;
    frame_.SetStatusText(wxString::FromUTF8(status_[field]), field);
  }
}

void GuiView::show_tables(bool run_ended) {
  results_.update(row_height_(), run_ended);
  tables_changed_ = false;
}

}  // namespace zorvalin::gui
