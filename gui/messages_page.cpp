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
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(log_, 1, wxEXPAND);
  SetSizer(sizer);
  Bind(wxEVT_THREAD, &MessagesPage::on_text_queued, this);
}

MessagesPage::~MessagesPage() { Unbind(wxEVT_THREAD, &MessagesPage::on_text_queued, this); }

void MessagesPage::append(std::string_view text) {
  bool wake_gui = false;
  {
    std::lock_guard lock(mutex_);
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

}  // namespace zorvalin::gui
