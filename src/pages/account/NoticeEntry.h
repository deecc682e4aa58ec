#pragma once

#include "widgets/WebLink.h"

#include <QWidget>

class QToolButton;

namespace kestro {

class NoticeBrowser;

// One notice: its title as a button that folds the body in and out. Folded
// at first; the body is the notice's HTML in a bordered box.
class NoticeEntry : public QWidget
{
    Q_OBJECT
public:
    NoticeEntry(const QString& title, const QString& html, WebLink::Opener opener,
                QWidget* parent = nullptr);

    QToolButton& header() const { return *m_header; }
    NoticeBrowser& body() const { return *m_body; }
    bool isExpanded() const;
    void setExpanded(bool expanded);

private:
    QToolButton* m_header = nullptr;
    NoticeBrowser* m_body = nullptr;
};

} // namespace kestro
