// A browse page of one kind: sort, genre and year selects over a grid of
// cards that asks for the next 60 titles before the viewer reaches the end.
#pragma once

#include <QWidget>

#include <string>

#include "base/title_kind.hpp"

class QComboBox;
class QScrollArea;

#include "desktop/ui/page_context.hpp"

namespace lanto::desktop {

class CellGrid;

class BrowsePage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPage = 60;
  BrowsePage(const PageContext& pages, TitleKind kind, const QString& title);

  // Asks for the next page; with reset, for the first one under the
  // current filters. Does nothing while a request runs, or (without reset)
  // when the last page has come.
  void load(bool reset);

  QComboBox* sort_select() const { return sort_; }
  QComboBox* genre_select() const { return genre_; }
  QComboBox* year_select() const { return year_; }
  QScrollArea* scroll() const { return scroll_; }
  int cards() const;
  int offset() const { return offset_; }
  bool loading() const { return loading_; }
  bool more() const { return more_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void ask_genres();
  void scrolled();

  PageContext pages_;
  TitleKind kind_;
  QComboBox* sort_;
  QComboBox* genre_;
  QComboBox* year_;
  QScrollArea* scroll_;
  CellGrid* grid_;
  int offset_ = 0;
  bool loading_ = false;
  bool more_ = true;
};

}  // namespace lanto::desktop
