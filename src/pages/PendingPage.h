#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace kestro {

// A page whose screen has not been built yet: its title bar and nothing else.
class PendingPage : public QWidget
{
    Q_OBJECT
public:
    PendingPage(std::function<QString()> title, QWidget* parent = nullptr);

    QString title() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    std::function<QString()> m_title;
    QLabel* m_titleLabel;
};

} // namespace kestro
