#include "gui/table_sort.h"

#include <cctype>
#include <charconv>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace zorvalin::gui {
namespace {

using Key = std::variant<double, std::string>;

std::string lower_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

Key row_key(const TextTable& table, int row, int key_column) {
  if (key_column == kSortByRowLabel) return numeric_key(table.row_label(row));
  if (key_column == kSortByName) return lower_case(table.text(row, 0));
  return numeric_key(table.text(row, key_column));
}

class RowSorter {
 public:
  RowSorter(TextTable& table, int first_row, int key_column) : table_(table), first_(first_row) {
    for (int row = first_row; row < table.rows(); ++row) keys_.push_back(row_key(table, row, key_column));
  }

  void sort() {
    if (!keys_.empty()) quicksort(0, static_cast<int>(keys_.size()) - 1);
  }

 private:
  void quicksort(int first, int last) {
    const Key pivot = keys_[(first + last) / 2];
    int left = first, right = last;
    while (left <= right) {
      while (keys_[left] < pivot) ++left;
      while (pivot < keys_[right]) --right;
      if (left <= right) {
        exchange(left, right);
        ++left;
        --right;
      }
    }
    if (first < right) quicksort(first, right);
    if (left < last) quicksort(left, last);
  }

  void exchange(int a, int b) {
    if (a == b) return;
    std::swap(keys_[a], keys_[b]);
    table_.swap_rows(first_ + a, first_ + b);
  }

  TextTable& table_;
  int first_;
  std::vector<Key> keys_;   // keys_[i] belongs to table row first_ + i
};

}  // namespace

double numeric_key(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t\n");
  if (begin == std::string::npos) return 0;
  if (text[begin] == '+') ++begin;
  double value = 0;
  const auto result = std::from_chars(text.data() + begin, text.data() + text.size(), value);
  return result.ec == std::errc() ? value : 0;
}

void sort_table_rows(TextTable& table, int first_row, int key_column) {
  if (first_row >= table.rows() - 1) return;
  RowSorter(table, first_row, key_column).sort();
}

}  // namespace zorvalin::gui
