#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include <optional>

class QAbstractButton;
class QLabel;

namespace kestro {

// A titled list of options, one tap each. Choosing an option emits its index
// and closes the dialog; closing it any other way (escape, a tap outside it)
// emits nothing, so the caller changes nothing.
class ChoiceDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 280;

    enum class Marks {
        None, // the options alone
        Radio, // a radio mark before each, filled for the current value
    };

    ChoiceDialog(const QString& title, const QList<QString>& labels, Marks marks,
                 std::optional<int> marked, QWidget* parent = nullptr);

    QString title() const;
    QList<QAbstractButton*> options() const { return m_options; }

signals:
    void chosen(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void choose(int index);

    QLabel* m_title;
    QList<QAbstractButton*> m_options;
    bool m_chosen = false;
};

} // namespace kestro
