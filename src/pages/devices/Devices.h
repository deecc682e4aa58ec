#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QVBoxLayout;

namespace kestro {

class AccountService;
class AppCore;
class DeviceList;
class ScreenContext;

// The devices page: the title and one row per device of the account, each
// with its system's picture, its name and a delete button. DeviceList holds
// the logic; the page lays the rows out from its model.
class Devices : public QWidget
{
    Q_OBJECT
public:
    // The shipped page over the real service, reporting through the window.
    explicit Devices(AppCore& core, QWidget* parent = nullptr);
    // Over `service`, owned by the caller; the list is loaded at once and
    // follows sign-in on the global bus.
    Devices(AccountService& service, ScreenContext* context, QWidget* parent = nullptr);
    ~Devices() override;

    DeviceList& list() const { return *m_list; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build(AccountService& service, ScreenContext* context);
    void rebuildRows();
    void retranslate();

    std::unique_ptr<AccountService> m_ownedService;
    DeviceList* m_list = nullptr;
    QLabel* m_title = nullptr;
    QVBoxLayout* m_rows = nullptr;
};

} // namespace kestro
