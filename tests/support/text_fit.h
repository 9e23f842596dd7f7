#pragma once
// Whether a text fits its control as the control draws it, in the control's font and style:
// nothing of it cut off or elided.

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStyle>
#include <QStyleOption>
#include <QTreeWidget>

namespace zarfo::testing {

// The widest text of the main window's Time column and the dialog's time: every digit is as
// wide as the others in the forms' font, so the month decides.
inline QString widestTimeText(const QFontMetrics& metrics) {
    QString widest;
    for (const char* month : {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep",
                              "Oct", "Nov", "Dec"}) {
        const QString text = QString("2026-%1-28 23:59:58").arg(month);
        if (metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest)) widest = text;
    }
    return widest;
}

inline bool fitsIn(const QRect& room, const QFontMetrics& metrics, const QString& text) {
    return metrics.horizontalAdvance(text) <= room.width() && metrics.height() <= room.height();
}

inline bool textFits(const QPushButton& button, const QString& text) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = text;
    if (button.autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    return fitsIn(button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button),
                  button.fontMetrics(), text);
}

// On one line, or within the label's height when it wraps.
inline bool textFits(const QLabel& label, const QString& text) {
    const QRect room = label.contentsRect();
    if (!label.wordWrap()) return fitsIn(room, label.fontMetrics(), text);
    return label.fontMetrics().boundingRect(room, Qt::TextWordWrap, text).height() <= room.height();
}

inline bool textFits(const QLineEdit& edit, const QString& text) {
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit);
    // QLineEdit keeps 2 pixels free on either side of its text.
    const QRect room = edit.style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, &edit)
                           .marginsRemoved(edit.textMargins())
                           .adjusted(2, 0, -2, 0);
    return fitsIn(room, edit.fontMetrics(), text);
}

inline bool headerTextFits(const QTreeWidget& list, int column, const QString& text) {
    const QHeaderView& header = *list.header();
    const int margin = header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
    const QRect room(0, 0, header.sectionSize(column) - 2 * margin, header.height() - 2 * margin);
    return fitsIn(room, header.fontMetrics(), text);
}

inline bool cellTextFits(const QTreeWidget& list, int column, const QString& text) {
    const int margin = list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &list) + 1;
    const QRect room(0, 0, list.columnWidth(column) - 2 * margin, list.fontMetrics().height());
    return fitsIn(room, list.fontMetrics(), text);
}

}  // namespace zarfo::testing
