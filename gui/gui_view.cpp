#include "gui/gui_view.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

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
  frame_.SetStatusText(wxString::FromUTF8(line), field);
}

void GuiView::append(std::string_view text) { messages_.append(text); }

void GuiView::message_box(const std::string& caption, const std::string& text, MessageIcon icon) {
  messages_.flush();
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

// Repaints, status updates, key presses (Delete asks for a stop) and the test threads' log
// text all happen here while the driver waits. Yield refuses to nest, so a handler that is
// itself processing events cannot recurse into another round.
void GuiView::process_pending_events() {
  messages_.flush();
  show_tables_if_due();
  if (wxTheApp) wxTheApp->Yield(true);
}

void GuiView::clear_results() {
  results_.reset(row_height_());
  tables_changed_ = false;
  notebook_.SetSelection(kTablePage);
}

void GuiView::tables_updated(const ResultTables&) {
  tables_changed_ = true;
  show_tables_if_due();
}

void GuiView::show_tables_if_due() {
  if (tables_changed_ && std::chrono::steady_clock::now() - tables_shown_ >= kTablesInterval)
    show_tables();
}

void GuiView::show_tables() {
  results_.update(row_height_());
  tables_changed_ = false;
  tables_shown_ = std::chrono::steady_clock::now();
}

}  // namespace zorvalin::gui
