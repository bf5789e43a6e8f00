// What the window's tests share: one wxWidgets application for the whole test program (set up
// when the tests run, so listing them needs no display), and helpers that let the GUI thread
// process its events for a while or until something happens.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gui/app.h"
#include "gui/main_frame.h"
#include "tests/test_directory.h"

namespace zorvalin::gui::testing {

class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Toolkit settings (the file dialog's) in memory: no session bus is needed, and the user's
    // own settings are never touched.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    wxApp::SetInstance(new App);
    static int argc = 1;
    static char name[] = "test_gui";
    static char* argv[] = {name, nullptr};
    ASSERT_TRUE(wxEntryStart(argc, argv)) << "no X display";
    std::setlocale(LC_NUMERIC, "C");
  }
  void TearDown() override { wxEntryCleanup(); }
};

// One round of everything the GUI thread would do: native events, queued events, idle work
// (which also destroys closed windows).
inline void pump_once() {
  wxTheApp->Yield(true);
  wxTheApp->ProcessPendingEvents();
  wxTheApp->ProcessIdle();
}

// Pumps until `done` holds or `timeout` passes; returns whether it held.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    pump_once();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

inline void pump_for(std::chrono::milliseconds duration) {
  pump_until([] { return false; }, duration);
}

// A wx text as UTF-8.
inline std::string text(const wxString& s) { return std::string(s.utf8_str()); }

// Clicks a button as the user would: a button event from that control.
inline void press(wxWindow* button) {
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(event);
}

// A fresh program directory for each test, and the main window opened on it by `open_window`.
// Message boxes are recorded in `boxes_` ("caption: text") and `icons_` instead of shown; the
// window is destroyed at the end unless the test closed it.
class WindowFixture : public ::testing::Test {
 protected:
  explicit WindowFixture(const char* directory_name) : directory_name_(directory_name) {}

  void SetUp() override {
    dir_ = zorvalin::testing::fresh_test_directory(directory_name_);
    App::get()->set_program_dir(dir_);
    App::get()->message_box_handler = [this](const std::string& caption, const std::string& t,
                                              MessageIcon icon) {
      boxes_.push_back(caption + ": " + t);
      icons_.push_back(icon);
    };
  }

  void TearDown() override {
    if (alive()) {
      frame_->Destroy();
      pump_until([this] { return !alive(); });
    }
    App::get()->message_box_handler = nullptr;
  }

  // Opens the main window and lets it settle for `settle`.
  void open_window(std::chrono::milliseconds settle = std::chrono::milliseconds(50)) {
    frame_ = App::get()->create_main_window();
    pump_for(settle);
  }

  bool alive() const { return frame_ && App::get()->main_window() == frame_; }
  ControlPanel& controls() { return frame_->control_panel(); }

  std::filesystem::path dir_;
  wxZorvalinFIN* frame_ = nullptr;
  std::vector<std::string> boxes_;
  std::vector<MessageIcon> icons_;

 private:
  const char* directory_name_;
};

}  // namespace zorvalin::gui::testing
