// One label of the main window's status line. The line keeps one row
// whatever its texts: a text wider than the room the label gets is cut
// with an ellipsis and shown whole in the label's tooltip, and the label
// never asks for more width than the window has, so neither the window's
// size nor the tabs above move because of what the status line says.
#ifndef KESTRIUM_SOLUTIONS_KESTRIUM_UI_STATUSLABEL_H_
#define KESTRIUM_SOLUTIONS_KESTRIUM_UI_STATUSLABEL_H_

#include <QLabel>
#include <QString>

class StatusLabel : public QLabel {
  Q_OBJECT

 public:
  explicit StatusLabel(QWidget* parent = nullptr);

  // A plain line (never read as markup).
  void SetLine(const QString& line);
  // A plain line followed by a link with linkText (the link stays whole;
  // the line before it is cut when both do not fit).
  void SetLineWithLink(const QString& line, const QString& linkText);
  void ClearLine();

  // The whole line as a person reads it, link text included.
  QString Line() const;
  // What is drawn: the line, or its cut form when it does not fit.
  QString ShownLine() const;
  bool Elided() const { return elided_; }

  // Wide enough for the whole line, but the label may get less.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Cuts the line to the label's width and updates the tooltip.
  void Fit();
  int Room() const;

  QString line_;
  QString linkText_;  // empty: a plain line
  QString shown_;
  bool elided_ = false;
};

#endif  // KESTRIUM_SOLUTIONS_KESTRIUM_UI_STATUSLABEL_H_
