#pragma once

#include <QFrame>

class QLabel;
class QToolButton;

namespace kestro {

// One device: a bordered box with the system's picture (or a blank of the
// same size), the name and a delete button.
class DeviceRow : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    DeviceRow(const QString& name, const QString& iconName, QWidget* parent = nullptr);

    QToolButton& deleteButton() const { return *m_delete; }
    // The picture shown, empty for a system without one.
    const QString& iconName() const { return m_iconName; }
    void retranslate();

signals:
    void deleteRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_iconName;
    QLabel* m_name = nullptr;
    QToolButton* m_delete = nullptr;
};

} // namespace kestro
