#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace kestro {

class AppCore;
class DeviceList;

// The devices page: the title and one row per device of the account, each
// with its system's picture, its name and a delete button. DeviceList holds
// the logic; the page lays the rows out from its model.
class Devices : public QWidget
{
    Q_OBJECT
public:
    // The shipped page over the app core's device list.
    explicit Devices(AppCore& core, QWidget* parent = nullptr);
    // Over `list`, which outlives the page and follows the session (its
    // owner wires it); the page loads it at once.
    explicit Devices(DeviceList& list, QWidget* parent = nullptr);

    DeviceList& list() const { return *m_list; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void rebuildRows();
    void retranslate();

    DeviceList* m_list = nullptr;
    QLabel* m_title = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

} // namespace kestro
