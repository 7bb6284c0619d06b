// ListView: a report-style list view with columns, rows of texts and a
// small image per row; one row selected at a time.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "controls.h"

namespace vcl {

class ListView {
public:
    bool Create(HWND parent, int id, Bounds b);
    HWND Handle() const { return list_; }
    void SetSmallImages(HIMAGELIST images);
    // A column is never narrower than its caption: a smaller width grows
    // to fit it.
    void AddColumn(const char* caption, int width);
    void SetColumn(int index, const char* caption, int width);
    int ColumnWidth(int index) const;

    int RowCount() const;
    // Adds a row at the end with every text empty; returns its index.
    int AddRow();
    // Sets the row's texts (first column first; missing ones become empty)
    // and image, then repaints the row. Nothing for an index outside.
    void SetRow(int index, const std::vector<std::string>& texts, int image);
    void SetCell(int index, int column, const std::string& text);
    std::string Cell(int index, int column) const;
    int Image(int index) const;
    void DeleteRow(int index);
    void Clear();

    // The first row that is selected or focused, or -1.
    int SelectedIndex() const;
    // Focuses the list and makes the row focused and selected.
    void SelectRow(int index);

private:
    // The header's margins around a caption.
    static constexpr int kHeaderPadding = 16;
    int FittingWidth(const char* caption, int width) const;

    HWND list_ = nullptr;
    int columns_ = 0;
};

}  // namespace vcl
