/*
 * Takes log text from any thread and shows it in a read-only text control on the GUI thread.
 * append queues the text under a mutex; flush moves the queue into the control, called directly on
 * the GUI thread or through a wxThreadEvent that a worker posts. A row above the log, hidden at
 * first, shows the report's path with a button, or a note.
 */
#include "gui/messages_page.h"

#include <wx/sizer.h>
#include <wx/thread.h>

namespace zorvalin::gui {

MessagesPage::MessagesPage(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
  log_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                        wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxTE_DONTWRAP | wxVSCROLL |
                            wxHSCROLL | wxWANTS_CHARS,
                        wxDefaultValidator, "MessageLog");
  log_->SetFont(wxFont(9, wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false,
                       "Courier New"));
  report_line_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxST_ELLIPSIZE_MIDDLE);
  open_report_ = new wxButton(this, wxID_ANY, "&Open report");
  open_report_->SetToolTip("Open the report with the desktop's program for text files");
  report_row_ = new wxBoxSizer(wxHORIZONTAL);
  report_row_->Add(report_line_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  report_row_->Add(open_report_, 0, wxALIGN_CENTER_VERTICAL);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(report_row_, 0, wxEXPAND | wxALL, 4);
  sizer->Add(log_, 1, wxEXPAND);
  SetSizer(sizer);
  sizer->Show(report_row_, false);
  Bind(wxEVT_THREAD, &MessagesPage::on_text_queued, this);
}

MessagesPage::~MessagesPage() { Unbind(wxEVT_THREAD, &MessagesPage::on_text_queued, this); }

void MessagesPage::append(std::string_view text) {
  bool wake_gui = false;
  {
    std::lock_guard lock(mutex_);
    // Only the append that finds the queue empty posts an event: three worker appends before the
    // GUI thread runs cost one event and one flush. The test must precede the append below, under
    // the same lock.
    wake_gui = queued_.empty();
    queued_.append(text);
  }
  if (wxThread::IsMain())
    flush();
  else if (wake_gui)
    wxQueueEvent(this, new wxThreadEvent());   // thread-safe hand-off to the GUI thread
}

void MessagesPage::flush() {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    // Swapping keeps the lock short, so workers do not wait for the control. An event that arrives
    // after another flush finds nothing and changes nothing.
    text.swap(queued_);
  }
  if (!text.empty()) log_->AppendText(wxString::FromUTF8(text));
}

void MessagesPage::clear() {
  {
    std::lock_guard lock(mutex_);
    queued_.clear();
  }
  log_->Clear();
}

std::string MessagesPage::text() {
  flush();
  return std::string(log_->GetValue().utf8_str());
}

void MessagesPage::on_text_queued(wxThreadEvent&) { flush(); }

void MessagesPage::show_report(const std::filesystem::path& report, const std::string& note) {
  const wxString line = report.empty() ? wxString::FromUTF8(note)
                                       : "Report: " + wxString::FromUTF8(report.string());
  report_line_->SetLabelText(line);
  report_line_->SetToolTip(line);
  GetSizer()->Show(report_row_, !line.empty());   // shows or hides the whole row
  // Must follow the sizer's Show, which makes the button visible along with the row; a note alone
  // has nothing to open.
  open_report_->Show(!report.empty());
  Layout();
}

std::string MessagesPage::report_line() const {
  if (!report_line_->IsShown()) return {};
  return std::string(report_line_->GetLabelText().utf8_str());
}

}  // namespace zorvalin::gui
