// "Настройки": the TV's access and the port, memory for video, the upload
// limit, the player, the proxy and the trackers' mirrors. The service checks
// and saves; what needs a restart asks the viewer first.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "desktop/api/records.hpp"
#include "desktop/ui/page_context.hpp"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lanto::desktop {

class SettingsPage : public QWidget {
 public:
  SettingsPage(PageContext pages, Settings s);

  // What the page shows of an answer: the saved values in the fields.
  void show_settings(const Settings& s);
  void save();
  void check();
  // The service's values again, the fields' text replaced (after a save).
  void refresh();

 private:
  // The fields as a change for the service; a field that is not a number
  // gives its Russian message instead.
  std::optional<nlohmann::json> change(QString& why) const;
  void add_local_rows(QFormLayout* form);    // the TV, memory, upload, player
  void add_network_rows(QFormLayout* form);  // the proxy and the mirrors

  PageContext pages_;
  Settings saved_;
  QCheckBox* tv_ = nullptr;
  QLineEdit* port_ = nullptr;
  QLineEdit* cache_ = nullptr;
  QLabel* cache_hint_ = nullptr;
  QLineEdit* upload_ = nullptr;
  QComboBox* player_ = nullptr;
  QLineEdit* proxy_ = nullptr;
  QLineEdit* password_ = nullptr;
  QCheckBox* peer_proxy_ = nullptr;
  QLineEdit* rutor_ = nullptr;
  QLineEdit* nnm_ = nullptr;
  QPushButton* check_ = nullptr;
  QLabel* check_result_ = nullptr;
  QPushButton* save_ = nullptr;
  QLabel* status_ = nullptr;
};

// Saves `change`, then, when the saved values need it, asks whether to
// restart lanto now; `status` says each step, `done` runs once the new
// service answers (or at once when no restart was needed). saved_or_refused
// runs as the service's answer to the save comes.
void save_and_restart(const PageContext& pages, const nlohmann::json& change,
                      const QPointer<QLabel>& status, const std::function<void()>& done,
                      const std::function<void()>& saved_or_refused = {});

}  // namespace lanto::desktop
