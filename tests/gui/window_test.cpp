// The window end to end under a real X server: start-up state, the parameter page's handlers,
// a short run (grids, colours, sorting, report), Delete during a run, Escape when idle.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/checklst.h>
#include <wx/spinbutt.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "battery/battery_table.h"
#include "engine/format.h"
#include "gui/main_frame.h"
#include "gui/table_sort.h"
#include "platform/thread_clock.h"
#include "tests/gui/gui_fixture.h"

namespace zorvalin::gui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::pump_for;
using testing::pump_until;

[[maybe_unused]] ::testing::Environment* const kWx =
    ::testing::AddGlobalTestEnvironment(new testing::WxEnvironment);

using testing::press;
using testing::text;

// A key press as the window would get it from the keyboard, delivered with the next events.
void queue_key(wxWindow* target, int key_code) {
  auto* key = new wxKeyEvent(wxEVT_KEY_DOWN);
  key->m_keyCode = key_code;
  key->SetEventObject(target);
  key->SetId(target->GetId());
  wxQueueEvent(target->GetEventHandler(), key);
}

class WindowTest : public testing::WindowFixture {
 protected:
  WindowTest() : WindowFixture("gui") {}

  void SetUp() override {
    WindowFixture::SetUp();
    open_window();
  }

  RunState& state() { return App::get()->run_state(); }

  // `sequences` sequences of 1 Mbit of pseudo-random bytes.
  fs::path write_source(int sequences) {
    const fs::path path = dir_ / "source.bin";
    std::mt19937_64 random(20261215);
    std::vector<uint64_t> words(static_cast<std::size_t>(sequences) * 1024 * 1024 / 64);
    for (auto& w : words) w = random();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(words.size() * 8));
    return path;
  }

  // Serial, Weight and Serial two-bit only, n = 1 Mbit, N = count, on `source`.
  void configure_run(const fs::path& source, int count) { configure_run(source.string(), count); }
  void configure_run(const std::string& source, int count) {
    TestSettings settings = frame_->parameters_page()->read_test_settings();
    const auto panels = panel_table();
    for (std::size_t i = 0; i < panels.size(); ++i) {
      const std::string key = panels[i].enable_key;
      settings.panels[i].enabled = key == "Serial" || key == "Weight" || key == "TwoBit";
    }
    frame_->parameters_page()->apply_test_settings(settings);
    controls().seq_length->SetValue(1);
    controls().seq_length_unit->SetSelection(2);
    controls().seq_count->SetValue(count);
    controls().source_box->SetValue(wxString::FromUTF8(source));
  }

  // The status bar's field that shows the run driver's field `driver_field`.
  std::string status(int driver_field) {
    return text(frame_->GetStatusBar()->GetStatusText(StatusBar::field_of(driver_field)));
  }
};

TEST_F(WindowTest, OpensInItsInitialState) {
  EXPECT_EQ(text(frame_->GetTitle()), "Zorvalin_MT 64 bits - v2.0.0");
  EXPECT_EQ(frame_->GetSize(), wxSize(1030, 830));
  wxNotebook* notebook = frame_->notebook();
  ASSERT_EQ(notebook->GetPageCount(), 6u);
  const char* pages[] = {"Parameters", "Table", "Pearson", "Graph", "Messages", "Prefs"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(text(notebook->GetPageText(i)), pages[i]);
  EXPECT_EQ(notebook->GetSelection(), 0);

  // The gauge, the sequence under test and the generator stretch; the three times do not,
  // and fit their longest texts.
  StatusBar& bar = frame_->status_bar();
  ASSERT_EQ(bar.GetFieldsCount(), 6);
  EXPECT_FALSE(bar.gauge()->IsShown());   // until a run shows its progress
  EXPECT_LT(bar.GetStatusWidth(StatusBar::field_of(0)), 0);
  EXPECT_LT(bar.GetStatusWidth(StatusBar::field_of(4)), 0);
  const char* longest[3] = {"Running time: 000:00:00.00", "Left: 999h 99m", "Date end: 9999-99-99 99:99"};
  for (int i = 0; i < 3; ++i)
    EXPECT_GT(bar.GetStatusWidth(StatusBar::field_of(1 + i)), bar.GetTextExtent(longest[i]).x) << longest[i];

  ASSERT_EQ(controls().preset_box->GetCount(), 1u);
  EXPECT_EQ(text(controls().preset_box->GetString(0)), "Save on exit");

  TestPanel* amls = frame_->parameters_page()->panel_for_slot(1);
  auto display_next_to = [](wxWindow* spin_button) {
    const wxWindowList& siblings = spin_button->GetParent()->GetChildren();
    auto it = std::find(siblings.begin(), siblings.end(), spin_button);
    return text(static_cast<wxTextCtrl*>(*std::prev(it))->GetValue());
  };
  EXPECT_EQ(display_next_to(amls->control("lmin")), "1");
  EXPECT_EQ(display_next_to(amls->control("lmax")), "524288");

  TestPanel* aql = frame_->parameters_page()->panel_for_slot(26);
  EXPECT_FALSE(aql->enable_box()->GetValue());
  EXPECT_FALSE(aql->IsShown());
  EXPECT_TRUE(frame_->parameters_page()->panel_for_slot(2)->IsShown());

  // The display-order list: slots 0..25 in alphabetical order, none ticked.
  wxCheckListBox* list = frame_->prefs_page()->display_order;
  std::vector<std::string> rows;
  for (unsigned row = 0; row < list->GetCount(); ++row) {
    rows.push_back(text(list->GetString(row)));
    EXPECT_FALSE(list->IsChecked(row));
  }
  const std::vector<std::string> expected = {
      "AMLS", "Block gap distance", "Blocks'n'gaps", "Collision", "Coupon collector",
      "Cumulative sum", "DFT", "Linear complexity", "Long blocks", "Maurer",
      "Non overlapping template matching", "Overlapping entropy", "Overlapping template matching",
      "Partition", "Peak", "Permutation", "Random walk 1-D", "Random walk 2-D",
      "Random walk distance", "Rank", "Runs", "Serial", "Serial two-bit", "Short blocks", "Weight",
      "Windowed autocorrelation"};
  EXPECT_EQ(rows, expected);

  EXPECT_EQ(frame_->prefs_page()->threads->GetMax(), 30);
  EXPECT_EQ(frame_->prefs_page()->threads->GetValue(), std::clamp(platform::hardware_threads(), 1, 30));
  EXPECT_EQ(frame_->prefs_page()->row_height->GetValue(), frame_->table_page()->grid->GetDefaultRowSize());
}

TEST_F(WindowTest, ControlsAndTheirHandlers) {
  ParametersPage& page = *frame_->parameters_page();

  // Every control reads back what was set, under its own key.
  TestSettings changed = TestSettings::initial();
  const auto panels = panel_table();
  for (std::size_t i = 0; i < panels.size(); ++i) {
    changed.panels[i].enabled = i % 2 == 0;
    for (std::size_t c = 0; c < panels[i].controls.size(); ++c) {
      const ControlSpec& spec = panels[i].controls[c];
      // A value inside the range that differs from the initial one and from its neighbours.
      int v = spec.min + static_cast<int>((c * 7 + i) % static_cast<std::size_t>(spec.max - spec.min + 1));
      if (v == spec.initial) v = v == spec.max ? spec.min : v + 1;
      changed.panels[i].values[c] = v;
      if (spec.kind == ControlKind::text) changed.panels[i].text = strprintf("%zu", 100 + i);
    }
  }
  page.apply_test_settings(changed);
  const TestSettings read = page.read_test_settings();
  for (std::size_t i = 0; i < panels.size(); ++i) {
    SCOPED_TRACE(panels[i].check_label);
    EXPECT_EQ(read.panels[i].enabled, changed.panels[i].enabled);
    for (std::size_t c = 0; c < panels[i].controls.size(); ++c) {
      if (panels[i].controls[c].kind == ControlKind::text) continue;
      EXPECT_EQ(read.panels[i].values[c], changed.panels[i].values[c]) << panels[i].controls[c].key;
    }
    EXPECT_EQ(read.panels[i].text, changed.panels[i].text);
  }

  // AMLS: spinning Lmax below Lmin pulls Lmin down with it.
  TestPanel* amls = page.panel_for_slot(1);
  auto* lmin = static_cast<wxSpinButton*>(amls->control("lmin"));
  auto* lmax = static_cast<wxSpinButton*>(amls->control("lmax"));
  lmin->SetValue(10);
  lmax->SetValue(12);
  lmax->SetValue(7);
  wxSpinEvent spin(wxEVT_SPIN, lmax->GetId());
  spin.SetEventObject(lmax);
  lmax->GetEventHandler()->ProcessEvent(spin);
  EXPECT_EQ(lmin->GetValue(), 7);

  // Ticking "Rank" in the display-order list hides its panel and unticks it; unticking shows
  // the panel again with the box left unticked; the run leaves Rank out either way.
  PrefsPage& prefs = *frame_->prefs_page();
  TestPanel* rank = page.panel_for_slot(17);
  rank->enable_box()->SetValue(true);
  const int row = prefs.display_order->FindString("Rank", true);
  ASSERT_NE(row, wxNOT_FOUND);
  auto toggle = [&](bool tick) {
    prefs.display_order->Check(row, tick);
    wxCommandEvent event(wxEVT_CHECKLISTBOX, prefs.display_order->GetId());
    event.SetInt(row);
    event.SetEventObject(prefs.display_order);
    prefs.display_order->GetEventHandler()->ProcessEvent(event);
  };
  toggle(true);
  EXPECT_FALSE(rank->IsShown());
  EXPECT_FALSE(rank->enable_box()->GetValue());
  EXPECT_TRUE(prefs.is_test_hidden(17));
  toggle(false);
  EXPECT_TRUE(rank->IsShown());
  EXPECT_FALSE(rank->enable_box()->GetValue());

  // "Up" on the first row changes nothing; "Down" moves the row and its tick together.
  prefs.display_order->Check(0, true);
  prefs.display_order->SetSelection(0);
  const std::string first = text(prefs.display_order->GetString(0));
  press(prefs.move_up);
  EXPECT_EQ(text(prefs.display_order->GetString(0)), first);
  press(prefs.move_down);
  EXPECT_EQ(text(prefs.display_order->GetString(1)), first);
  EXPECT_TRUE(prefs.display_order->IsChecked(1));
  EXPECT_FALSE(prefs.display_order->IsChecked(0));
  EXPECT_EQ(prefs.display_order->GetSelection(), 1);

  // The source history keeps the last path used on top, without duplicates.
  wxComboBox& sources = *controls().source_box;
  for (const char* path : {"a.bin", "b.bin", "a.bin"}) {
    sources.SetValue(path);
    wxCommandEvent chosen(wxEVT_COMBOBOX, sources.GetId());
    chosen.SetEventObject(&sources);
    sources.GetEventHandler()->ProcessEvent(chosen);
  }
  ASSERT_EQ(sources.GetCount(), 2u);
  EXPECT_EQ(text(sources.GetString(0)), "a.bin");
  EXPECT_EQ(text(sources.GetString(1)), "b.bin");
  sources.SetSelection(1);
  press(controls().file_delete);   // never touches the disk
  ASSERT_EQ(sources.GetCount(), 1u);
  EXPECT_EQ(text(sources.GetValue()), "a.bin");
  press(controls().file_delete);
  EXPECT_EQ(sources.GetCount(), 0u);

  // With autohide on, "Disable all" hides every panel and "Enable all" shows them again,
  // except the tests taken out in the list and AQL.
  controls().autohide->SetValue(true);
  press(controls().disable_all);
  for (TestPanel* panel : page.test_panels()) EXPECT_FALSE(panel->IsShown());
  press(controls().enable_all);
  for (TestPanel* panel : page.test_panels()) {
    const int slot = panel->spec().slot;
    EXPECT_EQ(panel->IsShown(), slot != 26 && !prefs.is_test_hidden(slot)) << panel->spec().check_label;
  }
}

// The results grid as the user sees it: texts through the grid, colours through its cell
// attributes.
TEST_F(WindowTest, ShortRunFillsTheGridsSortsAndWritesTheReport) {
  configure_run(write_source(3), 3);
  frame_->prefs_page()->sort_table->SetValue(true);
  frame_->prefs_page()->sort_by[2]->SetValue(true);   // "AD"
  EXPECT_FALSE(frame_->result_views().sort_handlers_connected());

  press(controls().start);

  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_EQ(status(2), "DONE.");
  EXPECT_TRUE(controls().start->IsEnabled());
  EXPECT_EQ(state().get(), RunState::idle);
  EXPECT_EQ(frame_->notebook()->GetSelection(), 1);
  const std::string log = frame_->messages_page()->text();
  EXPECT_NE(log.find("Started: "), std::string::npos);
  EXPECT_NE(log.find("CPU time taken by each test"), std::string::npos);

  TextTableGrid& grid = *frame_->table_page()->grid;
  ASSERT_EQ(grid.GetNumberCols(), 7 + 3);
  ASSERT_EQ(grid.GetNumberRows(), frame_->tables().results.rows());
  ASSERT_GT(grid.GetNumberRows(), 3 + 3);
  for (int s = 1; s <= 3; ++s) EXPECT_EQ(text(grid.GetColLabelValue(6 + s)), std::to_string(s));
  EXPECT_EQ(text(grid.GetRowLabelValue(0)), "KS");
  EXPECT_EQ(text(grid.GetRowLabelValue(2)), "Bino");

  const wxColour orange(255, 128, 0), brown("Brown");
  const auto expected_colour = [&](double p) {
    return p < 0.001 ? *wxRED : p < 0.01 ? orange : *wxBLUE;
  };
  std::vector<std::string> names;
  for (int row = 3; row < grid.GetNumberRows(); ++row) {
    SCOPED_TRACE(row);
    names.push_back(text(grid.GetCellValue(row, 0)));
    EXPECT_EQ(text(grid.GetCellValue(row, 1)), "3");
    for (int col = 2; col <= 4; ++col) {
      const std::string cell = text(grid.GetCellValue(row, col));
      const double p = numeric_key(cell);
      EXPECT_TRUE(cell == " fail" || (p >= 0 && p <= 1)) << cell;
      if (cell != " fail") {
        EXPECT_EQ(grid.GetCellTextColour(row, col), expected_colour(p)) << cell;
      }
    }
    for (int s = 1; s <= 3; ++s) {
      const std::string cell = text(grid.GetCellValue(row, 6 + s));
      EXPECT_EQ(cell, frame_->tables().results.text(row, 6 + s));
      EXPECT_NE(grid.GetCellTextColour(row, 6 + s), *wxBLUE);   // sequence columns: default
    }
    // pv min: the column's blue unless the engine marked an extreme value red.
    const bool extreme = frame_->tables().results.cell(row, 5).colour == CellColour::red;
    EXPECT_EQ(grid.GetCellTextColour(row, 5), extreme ? *wxRED : *wxBLUE);
  }
  EXPECT_EQ(grid.GetCellTextColour(2, 1), brown);   // summary rows: brown unless coloured
  for (const char* prefix : {"Serial ", "Weight ", "Two-bit"})
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [&](const std::string& n) { return n.rfind(prefix, 0) == 0; }))
        << prefix;

  // Sorted by "AD" at the end of the run; the summary rows stay on top.
  for (int row = 4; row < grid.GetNumberRows(); ++row)
    EXPECT_LE(numeric_key(text(grid.GetCellValue(row - 1, 3))), numeric_key(text(grid.GetCellValue(row, 3))));

  // The gauge reaches N; the status bar and the Messages page say where the report is, and
  // "Open report" hands that path to the desktop (a refusal says so).
  StatusBar& bar = frame_->status_bar();
  EXPECT_TRUE(bar.gauge()->IsShown());
  EXPECT_EQ(bar.gauge()->GetRange(), 3);
  EXPECT_EQ(bar.gauge()->GetValue(), 3);
  const std::string report_path = (dir_ / "_Zorvalin.txt").string();
  EXPECT_EQ(status(0), "Report: " + report_path);
  EXPECT_EQ(frame_->messages_page()->report_line(), "Report: " + report_path);
  wxButton* open = frame_->messages_page()->open_report();
  EXPECT_TRUE(open->IsShown());
  std::vector<std::string> opened;
  for (const bool opens : {true, false}) {
    frame_->open_report = [&](const std::string& path) {
      opened.push_back(path);
      return opens;
    };
    press(open);
  }
  EXPECT_EQ(opened, (std::vector<std::string>{report_path, report_path}));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].find("could not be opened:\n" + report_path), std::string::npos) << boxes_[0];
  boxes_.clear();

  // The report, written before sorting, holds every sub-test.
  std::ifstream report_file(dir_ / "_Zorvalin.txt");
  ASSERT_TRUE(report_file) << "no report in the program directory";
  const std::string report((std::istreambuf_iterator<char>(report_file)), std::istreambuf_iterator<char>());
  for (const std::string& name : names) EXPECT_NE(report.find(name), std::string::npos) << name;

  // Pearson: B = round(sqrt(3)) = 2 bins, one row per sub-test.
  TextTableGrid& pearson = *frame_->pearson_page()->grid;
  EXPECT_EQ(pearson.GetNumberRows(), grid.GetNumberRows() - 3);
  ASSERT_EQ(pearson.GetNumberCols(), 5);
  EXPECT_EQ(text(pearson.GetColLabelValue(3)), "1");
  EXPECT_EQ(text(pearson.GetColLabelValue(4)), "2");
  EXPECT_EQ(frame_->graph().count(), frame_->tables().graph.count());
  EXPECT_GT(frame_->graph().count(), 0);

  // The summary rows and the names stay in view while the grid scrolls; the sorted column
  // shows its arrow.
  EXPECT_EQ(grid.GetNumberFrozenRows(), 3);
  EXPECT_EQ(grid.GetNumberFrozenCols(), 1);
  EXPECT_EQ(grid.GetSortingColumn(), 3);

  // Clicking the "pv min" label sorts by it and leaves the summary rows on top; the colour
  // goes with its row.
  ASSERT_TRUE(frame_->result_views().sort_handlers_connected());
  const int last = grid.GetNumberRows() - 1;
  const std::string last_label = text(grid.GetRowLabelValue(last));
  const wxColour last_ks_colour = grid.GetCellTextColour(last, 2);
  wxGridEvent click(grid.GetId(), wxEVT_GRID_LABEL_LEFT_CLICK, &grid, -1, 5);
  grid.GetEventHandler()->ProcessEvent(click);
  for (int row = 4; row < grid.GetNumberRows(); ++row)
    EXPECT_LE(numeric_key(text(grid.GetCellValue(row - 1, 5))), numeric_key(text(grid.GetCellValue(row, 5))));
  EXPECT_EQ(text(grid.GetRowLabelValue(0)), "KS");
  for (int row = 3; row < grid.GetNumberRows(); ++row)
    if (text(grid.GetRowLabelValue(row)) == last_label) {
      EXPECT_EQ(grid.GetCellTextColour(row, 2), last_ks_colour);
    }
  EXPECT_EQ(grid.GetSortingColumn(), 5);
  // A row label: back to the order of the run, no arrow.
  wxGridEvent row_click(grid.GetId(), wxEVT_GRID_LABEL_LEFT_CLICK, &grid, 4, -1);
  grid.GetEventHandler()->ProcessEvent(row_click);
  for (int row = 3; row < grid.GetNumberRows(); ++row)
    EXPECT_EQ(text(grid.GetRowLabelValue(row)), std::to_string(row - 2));
  EXPECT_EQ(grid.GetSortingColumn(), wxNOT_FOUND);
}

// Delete or Escape during a run stops it after the sequence under test (the report is still
// written); the window keeps processing events (keys, timers, status updates) during the run.
TEST_F(WindowTest, DeleteOrEscapeStopsTheRunAfterTheCurrentSequence) {
  constexpr int kCount = 300;   // long enough to be stopped on any machine
  configure_run(write_source(kCount), kCount);
  wxWindow* focus = controls().seq_count;
  for (const int key : {WXK_DELETE, WXK_ESCAPE}) {
    SCOPED_TRACE(key);
    fs::remove(dir_ / "_Zorvalin.txt");
    std::vector<std::string> progress_seen;
    int done_at_key = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (state().get() != RunState::running) return;
      const std::string progress = status(0);
      if (progress_seen.empty() || progress_seen.back() != progress) progress_seen.push_back(progress);
      const int sequences_done = frame_->view().progress().done();
      if (done_at_key == 0 && sequences_done >= 5) {
        queue_key(focus, key);
        done_at_key = sequences_done;
      }
    });
    timer.Start(10);
    press(controls().start);
    timer.Stop();
    pump_for(100ms);   // a window closed meanwhile would be destroyed now

    ASSERT_TRUE(alive()) << "the key closed the window during a run";
    ASSERT_GT(done_at_key, 0) << "the run ended before the key was pressed";
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    const int tested = frame_->tables().results.columns() - 7;
    // The sequence under test when the key arrived is finished, and no other is started.
    EXPECT_GT(tested, done_at_key);
    EXPECT_LE(tested, done_at_key + 2);
    const std::string log = frame_->messages_page()->text();
    EXPECT_NE(log.find(strprintf("Only %d sequence(s) have been tested.", tested)), std::string::npos)
        << log;
    EXPECT_EQ(status(2), "DONE.");
    EXPECT_TRUE(fs::exists(dir_ / "_Zorvalin.txt"));
    EXPECT_TRUE(controls().start->IsEnabled());
    EXPECT_EQ(state().get(), RunState::idle);
    EXPECT_FALSE(progress_seen.empty());
  }
}

// During a run Start is Stop, in the same place and of the same size; pressing it stops the
// run as Delete does. Enter in a field does not stop it (Start is the default button). The
// status bar shows the sequence and the test under way and the time since Start.
TEST_F(WindowTest, StopButtonStopsTheRunAndTheStatusBarFollowsIt) {
  constexpr int kCount = 300;   // long enough to be stopped on any machine
  configure_run(write_source(kCount), kCount);
  wxButton* start = controls().start;
  const wxRect start_rect = start->GetRect();
  std::string label_during;
  wxRect rect_during;
  std::vector<std::string> progress_seen;
  std::string elapsed_seen;
  int done_at_stop = 0;
  bool enter_ignored = false;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (state().get() != RunState::running) return;
    const int done = frame_->view().progress().done();
    const std::string progress = status(0);
    if (progress_seen.empty() || progress_seen.back() != progress) progress_seen.push_back(progress);
    if (elapsed_seen.empty()) elapsed_seen = status(1);
    if (!enter_ignored && done >= 2) {
      wxKeyEvent enter(wxEVT_KEY_DOWN);
      enter.m_keyCode = WXK_RETURN;
      enter.SetEventObject(controls().seq_count);
      enter_ignored = wxTheApp->FilterEvent(enter) == wxEventFilter::Event_Processed;
    }
    if (done_at_stop == 0 && done >= 5) {
      label_during = text(start->GetLabel());
      rect_during = start->GetRect();
      done_at_stop = done;
      press(start);
    }
  });
  timer.Start(10);
  press(start);
  timer.Stop();

  ASSERT_GT(done_at_stop, 0) << "the run ended before Stop was pressed";
  EXPECT_TRUE(enter_ignored);
  EXPECT_EQ(label_during, "&Stop");
  EXPECT_EQ(rect_during, start_rect);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  const int tested = frame_->tables().results.columns() - 7;
  EXPECT_GT(tested, done_at_stop);
  EXPECT_LE(tested, done_at_stop + 2);
  EXPECT_NE(frame_->messages_page()->text().find(
                strprintf("Only %d sequence(s) have been tested.", tested)),
            std::string::npos);
  EXPECT_EQ(status(2), "DONE.");
  EXPECT_EQ(text(start->GetLabel()), "&Start");
  EXPECT_TRUE(start->IsEnabled());
  EXPECT_EQ(frame_->status_bar().gauge()->GetValue(), tested);
  EXPECT_EQ(frame_->status_bar().gauge()->GetRange(), kCount);

  EXPECT_EQ(elapsed_seen.rfind("Elapsed: ", 0), 0u) << elapsed_seen;
  ASSERT_FALSE(progress_seen.empty());
  const std::set<std::string> tests = {"Serial", "Weight", "Serial two-bit"};
  for (const std::string& seen : progress_seen) {
    SCOPED_TRACE(seen);
    int sequence = 0, count = 0, name_at = 0;
    ASSERT_EQ(std::sscanf(seen.c_str(), "Sequence %d of %d: %n", &sequence, &count, &name_at), 2);
    EXPECT_EQ(count, kCount);
    EXPECT_TRUE(sequence >= 1 && sequence <= kCount);
    EXPECT_EQ(tests.count(seen.substr(static_cast<std::size_t>(name_at))), 1u);
  }
}

// The command line's run: its settings reach the control panel, Start is pressed once the window
// is up, and with --quit-when-done the window closes afterwards, the run's status becoming the
// program's (a run refused for a missing source: 1).
TEST_F(WindowTest, CommandLineRunStartsByItselfAndQuitsWithItsStatus) {
  const fs::path source = write_source(1);
  struct Case {
    fs::path source;
    int status;
  };
  for (const Case& c : {Case{source, 0}, Case{dir_ / "missing.bin", 1}}) {
    SCOPED_TRACE(c.source.string());
    if (!alive()) frame_ = App::get()->create_main_window();
    frame_->view().message_box_handler = [this](const std::string& caption, const std::string& t,
                                                MessageIcon) { boxes_.push_back(caption + ": " + t); };
    boxes_.clear();
    App::get()->set_exit_status(-1);
    WindowOptions options;
    options.source = c.source.string();
    options.length = 64;
    options.length_unit = 1;
    options.count = 16;
    options.only = std::vector<int>{22, 20};   // Serial two-bit, Weight
    options.start = true;
    options.quit_when_done = true;
    frame_->apply_options(options);
    EXPECT_TRUE(frame_->control_panel().start->IsEnabled());   // not started before the window is up
    ASSERT_TRUE(pump_until([this] { return !alive(); }, 30s)) << "the window did not close";
    EXPECT_EQ(App::get()->exit_status(), c.status);
    EXPECT_EQ(boxes_.size(), c.status == 0 ? 0u : 1u);
    if (c.status != 0) continue;
    // 16 sequences of 64 kbit from the one Mbit written, by the two tests named.
    std::ifstream report_file(dir_ / "_Zorvalin.txt");
    const std::string report((std::istreambuf_iterator<char>(report_file)), std::istreambuf_iterator<char>());
    EXPECT_NE(report.find("Sequence length: 65536 bits       Number of sequences: 16"), std::string::npos);
    EXPECT_NE(report.find("Two-bit"), std::string::npos);
    EXPECT_NE(report.find("Weight"), std::string::npos);
    EXPECT_EQ(report.find("Runs up"), std::string::npos);
  }
  App::get()->set_exit_status(0);
}

// The driver reports after every test it starts; the window must not draw each report, nor
// process the toolkit's events each time, or the tests would wait for the display.
TEST_F(WindowTest, DriverReportsReachTheDisplayAtABoundedRate) {
  int event_rounds = 0;
  frame_->Bind(wxEVT_IDLE, [&](wxIdleEvent& event) {
    ++event_rounds;
    event.Skip();
  });
  GuiView& view = frame_->view();
  const auto start = std::chrono::steady_clock::now();
  int reports = 0;
  while (std::chrono::steady_clock::now() - start < 500ms) {
    view.set_status(0, strprintf("%d:%d", 100000 - reports, reports % 30));
    view.process_pending_events();
    ++reports;
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GT(reports, 1000);
  EXPECT_LE(event_rounds, elapsed / 50ms + 2) << reports << " reports";
  view.show_now();
  EXPECT_EQ(status(0), strprintf("%d:%d", 100000 - (reports - 1), (reports - 1) % 30));
}

// A source the run cannot use is refused with a message that names the cause: the library that
// is not a generator by the function it lacks, one that does not load by the loader's own
// words, a directory as a directory, an unreadable file by the system's reason.
TEST_F(WindowTest, RefusedSourcesSayWhy) {
  const fs::path junk = dir_ / "junk.so";
  std::ofstream(junk) << std::string(200, 'x');
  fs::create_directories(dir_ / "captures");
  Dl_info math_library{};
  ASSERT_NE(dladdr(dlsym(RTLD_DEFAULT, "cos"), &math_library), 0);
  const fs::path locked = write_source(1).replace_filename("locked.bin");
  fs::rename(dir_ / "source.bin", locked);
  fs::permissions(locked, fs::perms::none);
  struct Case {
    std::string source;
    std::vector<std::string> said;   // each must be in the message
  };
  const std::vector<Case> cases = {
      {(dir_ / "missing.so").string(),
       {"ERROR while loading the DLL.", (dir_ / "missing.so").string(), "No such file or directory"}},
      {junk.string(), {"ERROR while loading the DLL.", junk.string(), "invalid ELF header"}},
      {math_library.dli_fname, {"does not export RND_GetUL", "not a generator library"}},
      {(dir_ / "captures").string(), {strprintf("\"%s\" is a directory", (dir_ / "captures").c_str())}},
      {locked.string(), {strprintf("\"%s\" cannot be read", locked.c_str()), "Permission denied"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    if (c.source == locked.string() && geteuid() == 0) {
      std::printf("(root reads any file: the unreadable file is not tried)\n");
      continue;
    }
    configure_run(c.source, 1);
    boxes_.clear();
    icons_.clear();
    press(controls().start);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(icons_[0], MessageIcon::error);
    for (const std::string& part : c.said) EXPECT_NE(boxes_[0].find(part), std::string::npos) << boxes_[0];
    EXPECT_EQ(text(controls().start->GetLabel()), "&Start");
    EXPECT_TRUE(controls().start->IsEnabled());
  }
  fs::permissions(locked, fs::perms::owner_all);
}

// With no run, Delete and Escape are the focused control's: a text field deletes a character,
// a list closes; the window stays.
TEST_F(WindowTest, DeleteAndEscapeReachTheControlWhenIdle) {
  wxWindow* focus = controls().seq_count;
  for (const int code : {WXK_DELETE, WXK_ESCAPE}) {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = code;
    key.SetEventObject(focus);
    EXPECT_EQ(wxTheApp->FilterEvent(key), wxEventFilter::Event_Skip) << code;
  }
  queue_key(focus, WXK_ESCAPE);
  pump_for(100ms);
  EXPECT_TRUE(alive());
  EXPECT_EQ(state().get(), RunState::idle);
}

}  // namespace
}  // namespace zorvalin::gui
