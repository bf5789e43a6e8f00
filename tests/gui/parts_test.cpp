// Pieces of the window on their own: the row sorting of the result tables, the graph's
// drawing, and the message log's hand-off from test threads to the GUI thread.
#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/graph_panel.h"
#include "gui/gui_view.h"
#include "gui/messages_page.h"
#include "gui/result_grid.h"
#include "gui/result_views.h"
#include "gui/run_progress.h"
#include "gui/table_sort.h"
#include "tests/gui/gui_fixture.h"

namespace zorvalin::gui {
namespace {

using namespace std::chrono_literals;
using namespace std::chrono;

TextTable table_with(const std::vector<std::vector<std::string>>& rows) {
  TextTable table({"Test", "pvals", "KS"}, {});
  for (std::size_t r = 0; r < rows.size(); ++r) {
    table.add_row(std::to_string(r + 1));
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      table.set(static_cast<int>(r), static_cast<int>(c), rows[r][c],
                c == 2 ? CellColour::red : CellColour::none);
  }
  return table;
}

std::vector<std::string> column(const TextTable& table, int col) {
  std::vector<std::string> out;
  for (int r = 0; r < table.rows(); ++r) out.push_back(table.text(r, col));
  return out;
}

TEST(TableSort, OrdersRowsBelowTheFirstByNumbersNamesOrLabels) {
  TextTable table = table_with({{"KS", "9", "0.9000"},
                                {"Serial 3_1", "3", "0.0100"},
                                {"weight 1_50", "3", "1e-05"},
                                {"Alpha", "3", " fail"},
                                {"Two-bit", "3", "0.5000"},
                                {"serial 2_1", "3", "0.0010"}});
  sort_table_rows(table, 1, 2);
  // " fail" reads as 0; scientific texts as their value; row 0 stays.
  EXPECT_EQ(column(table, 2),
            (std::vector<std::string>{"0.9000", " fail", "1e-05", "0.0010", "0.0100", "0.5000"}));
  // Whole rows move: labels, texts and colours.
  EXPECT_EQ(table.row_label(1), "4");
  EXPECT_EQ(table.text(1, 0), "Alpha");
  EXPECT_EQ(table.cell(1, 2).colour, CellColour::red);

  sort_table_rows(table, 1, kSortByName);
  EXPECT_EQ(column(table, 0), (std::vector<std::string>{"KS", "Alpha", "serial 2_1", "Serial 3_1",
                                                         "Two-bit", "weight 1_50"}));
  sort_table_rows(table, 0, kSortByRowLabel);
  std::vector<std::string> labels;
  for (int r = 0; r < table.rows(); ++r) labels.push_back(table.row_label(r));
  EXPECT_EQ(labels, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
}

TEST(TableSort, ManyRowsWithEqualKeysEndSorted) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 500; ++i) rows.push_back({"x", "1", std::to_string((i * 37) % 11) + ".5"});
  TextTable table = table_with(rows);
  sort_table_rows(table, 0, 2);
  for (int r = 1; r < table.rows(); ++r)
    EXPECT_LE(numeric_key(table.text(r - 1, 2)), numeric_key(table.text(r, 2)));
}

// The results grid's colours: the engine's colour where it gave one, else brown in the summary
// block, blue in columns 1-6, the grid's default elsewhere; the "Big failure" notice spans two
// rows.
TEST(ResultGrid, ShowsTheEngineColoursOverTheFixedAppearance) {
  wxFrame host(nullptr, wxID_ANY, "grid");
  ResultTables tables;
  tables.results.add_column("1");
  tables.results.add_row("1");
  tables.results.set(0, 0, "WARNING!\nBig failure", CellColour::red);
  tables.results.set(0, 2, "0.0050", CellColour::orange);
  tables.results.set(1, 3, "0.5000", CellColour::blue);
  tables.results.set(3, 2, "0.0005", CellColour::red);
  tables.results.set(3, 5, "0.3000");
  tables.results.set(3, 7, "0.3000");
  tables.big_failure = true;
  TextTableGrid grid(&host, "ResultsGrid");
  grid.show_table(tables.results, GridKind::results, &tables.big_failure);

  EXPECT_EQ(grid.GetNumberRows(), 4);
  EXPECT_EQ(grid.GetNumberCols(), 8);
  EXPECT_EQ(grid.GetCellValue(3, 2), "0.0005");
  EXPECT_EQ(grid.GetCellTextColour(0, 0), *wxRED);
  EXPECT_EQ(grid.GetCellTextColour(0, 2), wxColour(255, 128, 0));
  EXPECT_EQ(grid.GetCellTextColour(1, 3), *wxBLUE);
  EXPECT_EQ(grid.GetCellTextColour(2, 1), wxColour("Brown"));
  EXPECT_EQ(grid.GetCellTextColour(3, 2), *wxRED);
  EXPECT_EQ(grid.GetCellTextColour(3, 5), *wxBLUE);
  EXPECT_EQ(grid.GetCellTextColour(3, 7), grid.GetDefaultCellTextColour());
  int rows = 0, cols = 0;
  grid.GetCellSize(0, 0, &rows, &cols);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(cols, 1);

  // The engine shrinks and regrows the table between runs; the grid follows on sync.
  tables.reset();
  tables.big_failure = false;
  const TextTableGrid::Change change = grid.sync(17);
  EXPECT_EQ(change.rows_removed, 1);
  EXPECT_EQ(change.columns_removed, 1);
  EXPECT_EQ(grid.GetNumberRows(), 3);
  EXPECT_EQ(grid.GetCellValue(0, 0), "");
  grid.GetCellSize(0, 0, &rows, &cols);
  EXPECT_EQ(rows, 1);
  tables.results.add_row("1");
  grid.sync(17);
  EXPECT_EQ(grid.GetRowSize(3), 17);
}

// A cell's text as the grid draws it: centred in the height of its row (which the user may
// make taller), on the left of a text column and the right of a number column; a long text is
// cut at its cell's edge.
TEST(ResultGrid, DrawsTextCentredInItsRowAndAlignedInItsColumn) {
  wxFrame host(nullptr, wxID_ANY, "grid");
  ResultTables tables;
  tables.results.add_column("1");
  tables.results.add_row("1");
  tables.results.set(3, 0, "Serial 2_1");
  tables.results.set(3, 1, "27");
  tables.results.set(3, 7, "0.5000 and a text far too long for its cell");
  struct Grid : TextTableGrid {   // the cell's attribute as the grid merges it when drawing
    using TextTableGrid::TextTableGrid;
    using wxGrid::GetCellAttr;
  } grid(&host, "ResultsGrid");
  grid.show_table(tables.results, GridKind::results, &tables.big_failure);
  const wxRect cell(10, 10, 90, 40);
  // The dark pixels' bounds in `cell` after drawing (row, col) there.
  auto ink = [&](int row, int col) {
    wxBitmap bitmap(120, 70);
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    wxGridCellAttr* attr = grid.GetCellAttr(row, col);
    wxGridCellRenderer* renderer = attr->GetRenderer(&grid, row, col);
    renderer->Draw(grid, *attr, dc, cell, row, col, false);
    renderer->DecRef();
    attr->DecRef();
    dc.SelectObject(wxNullBitmap);
    const wxImage image = bitmap.ConvertToImage();
    wxRect bounds;
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x)
        if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 3 * 160)
          bounds = bounds.IsEmpty() ? wxRect(x, y, 1, 1) : bounds.Union(wxRect(x, y, 1, 1));
    return bounds;
  };
  for (const auto& [col, right_aligned] : {std::pair{0, false}, std::pair{1, true}, std::pair{7, false}}) {
    SCOPED_TRACE(col);
    const wxRect text = ink(3, col);
    ASSERT_FALSE(text.IsEmpty());
    EXPECT_NEAR(text.y + text.height / 2.0, cell.y + cell.height / 2.0, 3);
    EXPECT_TRUE(cell.Contains(text));
    if (right_aligned)
      EXPECT_NEAR(text.GetRight(), cell.GetRight(), 4);
    else
      EXPECT_NEAR(text.x, cell.x, 4);
  }
}

// A run of 9999 sequences: the results grid follows the table a few times a second, and each
// update must cost what the new columns cost to register, not what measuring their cells would
// (every sequence column holds p-values of one format and takes the first one's width).
TEST(ResultViews, ManySequenceColumnsAreNotMeasuredOneByOne) {
  wxFrame host(nullptr, wxID_ANY, "views");
  ResultTables tables;
  TextTableGrid results(&host, "ResultsGrid"), pearson(&host, "PearsonGrid"),
      stat_tests(&host, "StatTestsGrid");
  Graph graph(&host);
  ResultViews views(tables, results, pearson, stat_tests, graph);
  views.reset(17);
  constexpr int kSubtests = 100, kSequences = 9999, kPerUpdate = 50;
  for (int x = 0; x < kSubtests; ++x) tables.results.add_row(std::to_string(x + 1));
  std::chrono::steady_clock::duration updating{};
  for (int s = 1; s <= kSequences; ++s) {
    tables.results.add_column(std::to_string(s));
    for (int x = 0; x < kSubtests; ++x)
      tables.results.set(3 + x, 6 + s, s % 7 ? "0.5123" : "1e-05");
    if (s % kPerUpdate != 0 && s != kSequences) continue;
    const auto start = std::chrono::steady_clock::now();
    views.update(17);
    updating += std::chrono::steady_clock::now() - start;
  }
  ASSERT_EQ(results.GetNumberCols(), 7 + kSequences);
  const int width = results.GetColSize(7);
  EXPECT_GE(width, results.GetTextExtent("0.5123").x);
  EXPECT_EQ(results.GetColSize(7 + kSequences - 1), width);
  EXPECT_LT(updating, 2s) << "200 updates took "
                          << std::chrono::duration<double>(updating).count() << " s";
}

// The status bar's figures of a run, from the window's clock: the elapsed time from the press of
// Start, the time left at the pace of the sequences after the first (which carries the tests'
// set-up), ticking down between sequences and never below zero, and the test under way.
TEST(RunProgress, CountsFromStartAndForetellsTheEnd) {
  RunProgress progress;
  progress.start(100);
  EXPECT_EQ(progress.elapsed_text(105), "Elapsed:  5s");
  EXPECT_EQ(progress.left_text(105), "Left: estimating");
  EXPECT_EQ(progress.end_text(105), "");
  EXPECT_EQ(progress.sequence_text(), "");

  progress.testing(10, 101);
  progress.test_started("9:20");   // the first sequence, Weight
  EXPECT_EQ(progress.sequence_text(), "Sequence 1 of 10: Weight");
  progress.sequence_done(111);     // 10 s with the set-up
  struct Case {
    double done_at;   // -1: no sequence ends; the check is at `now`
    double now;
    double left;
  };
  const Case cases[] = {
      {-1, 111, 90},   // one sequence: its own time is the pace
      {-1, 115, 86},   // ticking down
      {113, 113, 16},  // the second took 2 s: the pace from there on
      {115, 115, 14},  // (115 - 111) / 2 per sequence, 7 to go
      {-1, 300, 0},    // late: never below zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    if (c.done_at >= 0) progress.sequence_done(c.done_at);
    EXPECT_DOUBLE_EQ(progress.seconds_left(c.now), c.left);
  }
  EXPECT_EQ(progress.done(), 3);
  EXPECT_EQ(progress.left_text(115), "Left: 14s");
  EXPECT_EQ(progress.end_text(115).rfind("Date end: ", 0), 0u);
  EXPECT_EQ(progress.elapsed_text(3800), "Elapsed:  1h  1m");

  progress.test_started("6:22");
  EXPECT_EQ(progress.sequence_text(), "Sequence 4 of 10: Serial two-bit");
  progress.test_started("not a count");   // anything else leaves the text as it was
  EXPECT_EQ(progress.sequence_text(), "Sequence 4 of 10: Serial two-bit");
  // A long sequence's own account shows until the next test starts.
  progress.sequence_progress("Sequence 4 of 10: 2 of 3 tests done (5s); running Rank");
  EXPECT_EQ(progress.sequence_text(), "Sequence 4 of 10: 2 of 3 tests done (5s); running Rank");
  progress.test_started("5:20");
  EXPECT_EQ(progress.sequence_text(), "Sequence 5 of 10: Weight");

  progress.start(500);   // a new run forgets the last
  EXPECT_EQ(progress.done(), 0);
  EXPECT_FALSE(progress.testing());
}

// The engine's messages as dialogs show them: the banner and the blank lines and tabs that set
// a message off in the log go, the first line is the main text and the rest its details.
TEST(DialogText, MainLineAndDetails) {
  struct Case {
    const char* message;
    const char* main;
    const char* details;
  };
  const Case cases[] = {
      {"\n\t!! ERROR !!\n\nNo matching file for:\n/data/x*.bin\n", "No matching file for:", "/data/x*.bin"},
      {"\n\t!! ERROR !!\n\n\tNo test enabled.", "No test enabled.", ""},
      {"\n\t!! ERROR !!\nCan't create thread!", "Can't create thread!", ""},
      {"ERROR while loading the DLL.\n\nFailed with error 0: /x.so: invalid ELF header",
       "ERROR while loading the DLL.", "Failed with error 0: /x.so: invalid ELF header"},
      {"ERROR in the test parameters.\nThe tests with the invalid parameters will be disabled.",
       "ERROR in the test parameters.", "The tests with the invalid parameters will be disabled."},
      {"\n\t!! ERROR !!\n\nThe file \"/d/a.bin\" cannot be read:\nPermission denied.",
       "The file \"/d/a.bin\" cannot be read:", "Permission denied."},
      {"Failed to execute fftw_init_threads.\nThe tests based of FFTW will be disabled.",
       "Failed to execute fftw_init_threads.", "The tests based of FFTW will be disabled."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const DialogText shown = dialog_text(c.message);
    EXPECT_EQ(shown.main, c.main);
    EXPECT_EQ(shown.details, c.details);
  }
}

// The plot drawn into a bitmap: points at their rank and value, y growing upwards, 4-pixel
// markers when there is room, and one point alone at the horizontal centre.
TEST(GraphDrawing, PutsEachSeriesAtItsRankAndValue) {
  wxFrame host(nullptr, wxID_ANY, "graph");
  Graph graph(&host);
  GraphSeries series;
  series.ks = {0.1, 0.5, 0.9};
  series.ad = {0.2, 0.4, 0.7};
  graph.set_data(series);

  const wxSize size(300, 200);
  wxBitmap bitmap(size);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  graph.draw(dc, size);
  wxCoord tw = 0, th = 0;
  dc.SetFont(wxFont(7, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
  dc.GetTextExtent("0.0", &tw, &th);
  dc.SelectObject(wxNullBitmap);
  const wxImage image = bitmap.ConvertToImage();

  const GraphGeometry g(size.x, size.y, tw, th, 3);
  EXPECT_EQ(g.marker_side, 4);
  EXPECT_LT(g.y(0.9), g.y(0.1));   // larger p-values higher up
  auto colour_at = [&](int x, int y) {
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
  };
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(colour_at(g.x(i), g.y(series.ks[i])), Graph::ks_colour()) << i;
    EXPECT_EQ(colour_at(g.x(i), g.y(series.ad[i])), Graph::ad_colour()) << i;
  }
  EXPECT_EQ(g.x(0), g.left);
  EXPECT_EQ(g.x(2), g.right);

  const GraphGeometry one(size.x, size.y, tw, th, 1);
  EXPECT_EQ(one.x(0), (one.left + one.right) / 2);
  GraphSeries single;
  single.ks = {0.5};
  single.ad = {0.25};
  graph.set_data(single);
  wxBitmap single_bitmap(size);
  wxMemoryDC single_dc(single_bitmap);
  single_dc.SetBackground(*wxWHITE_BRUSH);
  single_dc.Clear();
  graph.draw(single_dc, size);
  single_dc.SelectObject(wxNullBitmap);
  const wxImage single_image = single_bitmap.ConvertToImage();
  const int x = one.x(0), y = one.y(0.25);
  EXPECT_EQ(wxColour(single_image.GetRed(x, y), single_image.GetGreen(x, y), single_image.GetBlue(x, y)),
            Graph::ad_colour());
}

// Nothing of the plot is cut off at any size: the markers of the first and last rank at p = 0
// and p = 1, the value labels, and the two axis titles lie wholly inside the area, the labels
// and the rank title apart from each other.
TEST(GraphDrawing, MarkersLabelsAndTitlesStayInside) {
  const int tw = 15, th = 11;   // "0.0" at 7 points, about
  for (const wxSize size : {wxSize(300, 200), wxSize(900, 560), wxSize(120, 90)}) {
    for (const int count : {1, 3, 40, 500}) {
      SCOPED_TRACE(::testing::Message() << size.x << "x" << size.y << ", " << count << " points");
      const GraphGeometry g(size.x, size.y, tw, th, count);
      for (const int i : {0, count - 1})
        for (const double v : {0.0, 1.0}) {
          EXPECT_GE(g.x(i) - g.marker_half, 0);
          EXPECT_LE(g.x(i) - g.marker_half + g.marker_side, size.x);
          EXPECT_GE(g.y(v) - g.marker_half, 0);
          EXPECT_LE(g.y(v) - g.marker_half + g.marker_side, size.y);
        }
      EXPECT_GE(g.y(1) - th / 2, 0);                        // "1.0"
      EXPECT_LE(g.y(0) + th - th / 2, g.rank_title_y);      // "0.0" above the rank title
      EXPECT_LE(g.rank_title_y + th, size.y);
      EXPECT_GE(g.value_title_x, 0);
      EXPECT_LE(g.value_title_x + th, g.value_labels_x);    // the upright title before the labels
      EXPECT_LE(g.value_labels_x + tw, g.left);
    }
  }
}

// Test threads append to the log while the GUI thread processes its events: every line
// arrives once, each thread's lines in order, and only the GUI thread touches the control.
TEST(MessageLog, TakesTextFromManyThreadsInOrder) {
  wxFrame host(nullptr, wxID_ANY, "log");
  MessagesPage page(&host);
  page.append("start\n");
  constexpr int kThreads = 4, kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&page, t] {
      char line[32];
      for (int i = 0; i < kLines; ++i) {
        std::snprintf(line, sizeof line, "t%d %d\n", t, i);
        page.append(line);
      }
    });
  testing::pump_for(20ms);
  for (auto& thread : threads) thread.join();
  testing::pump_for(20ms);

  std::istringstream lines(page.text());
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "start");
  std::vector<int> next(kThreads, 0);
  int count = 0;
  while (std::getline(lines, line)) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "t%d %d", &t, &i), 2) << line;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(i, next[t]++) << "thread " << t;
    ++count;
  }
  EXPECT_EQ(count, kThreads * kLines);

  page.clear();
  EXPECT_EQ(page.text(), "");
}

}  // namespace
}  // namespace zorvalin::gui
