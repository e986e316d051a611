#include "statuslabel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace {

// Wider than any screen, well inside what Qt's text measure can hold.
constexpr int kNoLimit = 100000;

QString LinkHtml(const QString& line, const QString& linkText) {
  // File names are the user's: shown as text, never read as markup.
  return line.toHtmlEscaped() + " <a href=\"#open\">" +
         linkText.toHtmlEscaped() + "</a>";
}

}  // namespace

StatusLabel::StatusLabel(QWidget* parent) : QLabel(parent) {
  setWordWrap(false);
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void StatusLabel::SetLine(const QString& line) {
  line_ = line;
  linkText_.clear();
  setTextFormat(Qt::PlainText);
  // The label's own text stays whole (it sizes the hint and is what the
  // label says to assistive tools); the paint draws the cut form.
  QLabel::setText(line);
  Fit();
}

void StatusLabel::SetLineWithLink(const QString& line,
                                  const QString& linkText) {
  line_ = line;
  linkText_ = linkText;
  setTextFormat(Qt::RichText);
  QLabel::setText(LinkHtml(line, linkText));
  Fit();
}

void StatusLabel::ClearLine() { SetLine(QString()); }

QString StatusLabel::Line() const {
  return linkText_.isEmpty() ? line_ : line_ + " " + linkText_;
}

QString StatusLabel::ShownLine() const {
  return linkText_.isEmpty() ? shown_ : shown_ + " " + linkText_;
}

QSize StatusLabel::sizeHint() const {
  const QFontMetrics fm(font());
  const QMargins m = contentsMargins();
  return QSize(
      fm.horizontalAdvance(Line()) + m.left() + m.right() + 2 * margin(),
      fm.height() + m.top() + m.bottom() + 2 * margin());
}

QSize StatusLabel::minimumSizeHint() const {
  // Room for an ellipsis at least; never the whole text, which would widen
  // the window.
  const QFontMetrics fm(font());
  const QSize hint = sizeHint();
  return QSize(
      std::min(hint.width(), fm.horizontalAdvance(QStringLiteral("W…"))),
      hint.height());
}

int StatusLabel::Room() const {
  return std::max(0, contentsRect().width() - 2 * margin());
}

void StatusLabel::Fit() {
  const QFontMetrics fm(font());
  // A label not laid out yet has no width to cut to: whole until it is.
  // (Qt measures text in 26.6 fixed point: a "no limit" of INT_MAX would
  // overflow and cut everything.)
  const int room = isVisible() ? Room() : kNoLimit;
  if (linkText_.isEmpty()) {
    shown_ = fm.elidedText(line_, Qt::ElideRight, room);
  } else {
    // The link keeps its text whole; the line before it gives way.
    const int linkWidth = fm.horizontalAdvance(" " + linkText_);
    shown_ =
        fm.elidedText(line_, Qt::ElideRight, std::max(0, room - linkWidth));
    QLabel::setText(LinkHtml(shown_, linkText_));
  }
  elided_ = !line_.isEmpty() && shown_ != line_;
  setToolTip(elided_ ? Line() : QString());
  update();
}

void StatusLabel::paintEvent(QPaintEvent* event) {
  if (!linkText_.isEmpty()) {
    // Rich text with its link: the label draws (and serves the link) itself.
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  const QRect r =
      contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  style()->drawItemText(
      &painter, r,
      QStyle::visualAlignment(layoutDirection(), alignment()) |
          Qt::TextSingleLine,
      palette(), isEnabled(), shown_, foregroundRole());
}

void StatusLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Fit();
}

void StatusLabel::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  Fit();
}
