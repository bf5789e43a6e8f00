// The window from the keyboard, with keys typed through the X server: Enter starts a run from
// wherever the focus is in the control panel, Start has the focus at start-up and after a run,
// the buttons' mnemonics, Escape and Ctrl+Q / Ctrl+W.
#include <gtest/gtest.h>
#include <wx/spinctrl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gui/main_frame.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/real_keyboard.h"

namespace zorvalin::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::pump_for;
using testing::pump_until;
using testing::RealKeyboard;
using testing::text;
namespace keysym = testing::keysym;

[[maybe_unused]] ::testing::Environment* const kWx =
    ::testing::AddGlobalTestEnvironment(new testing::WxEnvironment);

class KeyboardTest : public testing::WindowFixture {
 protected:
  KeyboardTest() : WindowFixture("gui-keys") {}

  void SetUp() override {
    WindowFixture::SetUp();
    open_window(200ms);
    keyboard_ = RealKeyboard::open(frame_);
    if (!keyboard_) GTEST_SKIP() << "no XTEST extension: keys cannot be typed";
  }

  // Two sequences of 64 kbit for Serial two-bit alone.
  void configure_short_run() {
    const fs::path source = dir_ / "bits.bin";
    std::ofstream(source, std::ios::binary) << std::string(2 * 8192, '\x5a');
    TestSettings settings = frame_->parameters_page()->read_test_settings();
    const auto panels = panel_table();
    for (std::size_t i = 0; i < panels.size(); ++i)
      settings.panels[i].enabled = std::string(panels[i].enable_key) == "TwoBit";
    frame_->parameters_page()->apply_test_settings(settings);
    controls().seq_length->SetValue(64);
    controls().seq_length_unit->SetSelection(1);
    controls().seq_count->SetValue(2);
    controls().source_box->SetValue(source.string());
  }

  std::unique_ptr<RealKeyboard> keyboard_;
};

// Enter starts a run from Start (which has the focus at start-up), from every field of the
// control panel and from a test's field; after the run the focus is back on Start, on the page
// the run showed, so that Enter starts the next one.
TEST_F(KeyboardTest, EnterStartsARunFromStartAndFromEveryField) {
  configure_short_run();
  EXPECT_EQ(wxWindow::FindFocus(), controls().start) << "Start does not have the focus at start-up";
  struct Case {
    const char* name;
    wxWindow* field;   // nullptr: the focus where it is
  };
  const Case cases[] = {
      {"Start, right after start-up", nullptr},
      {"Start, after a run", nullptr},
      {"source box", controls().source_box},
      {"preset box", controls().preset_box},
      {"Seq. len.", controls().seq_length},
      {"its unit", controls().seq_length_unit},
      {"Seq. to test", controls().seq_count},
      {"Serial Smin", frame_->parameters_page()->panel_for_slot(2)->control("smin")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.field) {
      frame_->notebook()->SetSelection(0);
      c.field->SetFocus();
      pump_for(50ms);
      ASSERT_EQ(wxWindow::FindFocus(), c.field);
    }
    frame_->messages_page()->clear();
    keyboard_->type(keysym::kReturn);
    ASSERT_TRUE(pump_until([this] { return frame_->messages_page()->text().find("Testing phase") != std::string::npos; }, 20s))
        << "Enter started no run";
    pump_until([this] { return !frame_->run_active(); });
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    EXPECT_EQ(frame_->tables().results.columns(), 7 + 2);
    EXPECT_EQ(frame_->notebook()->GetSelection(), GuiView::kTablePage);
    EXPECT_EQ(wxWindow::FindFocus(), controls().start);
  }
}

// Alt with a button's underlined letter presses it: Start, Save, Load and Delete of the
// presets, Delete of the history.
TEST_F(KeyboardTest, MnemonicsPressTheControlPanelButtons) {
  configure_short_run();
  keyboard_->type(keysym::letter('s'), {keysym::kAlt});
  EXPECT_TRUE(pump_until([this] { return frame_->tables().results.columns() == 7 + 2; }, 20s))
      << "Alt+S started no run";
  pump_until([this] { return !frame_->run_active(); });
  frame_->notebook()->SetSelection(0);
  pump_for(50ms);

  // A button pressed from the keyboard shows itself pressed for a moment before it acts.
  wxComboBox& presets = *controls().preset_box;
  presets.SetValue("Mine");
  keyboard_->type(keysym::letter('v'), {keysym::kAlt});   // Save
  EXPECT_TRUE(pump_until([&] { return presets.FindString("Mine", true) == 0; }, 2s));
  const int serial_smin = frame_->parameters_page()->read_test_settings().value("Serial", "smin");
  frame_->parameters_page()->panel_for_slot(2)->control("smin")->SetFocus();
  dynamic_cast<wxSpinCtrl*>(frame_->parameters_page()->panel_for_slot(2)->control("smin"))->SetValue(serial_smin + 1);
  keyboard_->type(keysym::letter('l'), {keysym::kAlt});   // Load
  EXPECT_TRUE(pump_until([&] {
    return frame_->parameters_page()->read_test_settings().value("Serial", "smin") == serial_smin;
  }, 2s));
  frame_->view().question_handler = [](const std::string&) { return true; };
  keyboard_->type(keysym::letter('d'), {keysym::kAlt});   // Delete (the preset), confirmed
  EXPECT_TRUE(pump_until([&] { return presets.FindString("Mine", true) == wxNOT_FOUND; }, 2s));

  wxComboBox& history = *controls().source_box;
  const unsigned paths = history.GetCount();
  ASSERT_GE(paths, 1u);
  keyboard_->type(keysym::letter('t'), {keysym::kAlt});   // Delete (the path from the history)
  EXPECT_TRUE(pump_until([&] { return history.GetCount() == paths - 1; }, 2s));
}

// Escape does not close the idle window (it is the focused control's); Ctrl+Q and Ctrl+W do.
TEST_F(KeyboardTest, EscapeKeepsTheIdleWindowAndCtrlQOrCtrlWCloseIt) {
  for (const char key : {'q', 'w'}) {
    SCOPED_TRACE(key);
    if (!alive()) {
      frame_ = App::get()->create_main_window();
      pump_for(200ms);
      keyboard_->focus(frame_);
    }
    keyboard_->type(keysym::kEscape);
    pump_for(100ms);
    ASSERT_TRUE(alive()) << "Escape closed the idle window";
    keyboard_->type(keysym::letter(key), {keysym::kControl});
    EXPECT_TRUE(pump_until([this] { return !alive(); }, 5s)) << "Ctrl+" << key << " did not close it";
    EXPECT_TRUE(fs::exists(dir_ / "prefs.bin"));   // closed as the user closes it
  }
}

}  // namespace
}  // namespace zorvalin::gui
