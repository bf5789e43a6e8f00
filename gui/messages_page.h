// The "Messages" page: the run's message log, under a line that says where the last run's
// report was written (with a button that opens it) or why there is none. Text may be appended
// from any thread (the test threads log their failures here); it is queued under a lock and
// moved into the text control only on the GUI thread, in the order it was appended.
#pragma once

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace zorvalin::gui {

class MessagesPage : public wxPanel {
 public:
  explicit MessagesPage(wxWindow* parent);
  ~MessagesPage() override;

  wxTextCtrl* log_control() const { return log_; }
  wxButton* open_report() const { return open_report_; }
  // The line above the log: "Report: PATH" with the button, or `note` when `report` is empty
  // (no line at all when that is empty too).
  void show_report(const std::filesystem::path& report, const std::string& note);
  std::string report_line() const;

  // Any thread. On the GUI thread the text shows at once; from another thread it shows when
  // the GUI thread next processes its events.
  void append(std::string_view text);
  // GUI thread: moves the queued text into the control.
  void flush();
  // GUI thread: empties the log and drops text still queued.
  void clear();
  // GUI thread: the whole log, queued text included.
  std::string text();

 private:
  void on_text_queued(wxThreadEvent& event);

  wxTextCtrl* log_;
  wxStaticText* report_line_;
  wxButton* open_report_;
  wxSizer* report_row_;
  std::mutex mutex_;
  std::string queued_;   // appended text not yet in the control; guarded by mutex_
};

}  // namespace zorvalin::gui
