#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

namespace kestro {

// A page whose screen has not been built yet: its title bar and nothing else.
class PendingPage : public QWidget
{
    Q_OBJECT
public:
    enum class Role {
        Page, // one of the window's pages, reached through the sidebar
        Screen, // opened over the window: it needs a way back
    };

    explicit PendingPage(std::function<QString()> title, QWidget* parent = nullptr,
                         Role role = Role::Page);

    QString title() const;
    // The back button of a screen; nullptr on a page.
    QToolButton* backButton() const { return m_back; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void closeScreen();

    std::function<QString()> m_title;
    QLabel* m_titleLabel;
    QToolButton* m_back = nullptr;
};

} // namespace kestro
