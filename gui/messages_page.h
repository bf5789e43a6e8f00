// The "Messages" page: the run's message log. Text may be appended from any thread (the test
// threads log their failures here); it is queued under a lock and moved into the text control
// only on the GUI thread, in the order it was appended.
#pragma once

#include <wx/panel.h>
#include <wx/textctrl.h>

#include <mutex>
#include <string>
#include <string_view>

namespace zorvalin::gui {

class MessagesPage : public wxPanel {
 public:
  explicit MessagesPage(wxWindow* parent);
  ~MessagesPage() override;

  wxTextCtrl* log_control() const { return log_; }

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
  std::mutex mutex_;
  std::string queued_;   // appended text not yet in the control; guarded by mutex_
};

}  // namespace zorvalin::gui
