#pragma once

#include <QPushButton>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QSettings;
class QWidget;

namespace pelmora {

// What finding and starting Adobe Audition needs from the operating system, behind
// one small interface so the Windows and macOS rules run (and are tested) anywhere.
class AuditionPlatform {
  public:
    enum class Os { windows, macos, other };
    enum class Hive { current_user, local_machine };
    enum class View { registry64, registry32 };

    virtual ~AuditionPlatform() = default;
    virtual Os os() const = 0;
    // The default (unnamed) value of a key opened for reading, or none when the key or
    // the value cannot be read.
    virtual std::optional<QString> registry_default(Hive hive, View view, const QString& key) const = 0;
    virtual std::optional<QString> environment(const QString& name) const = 0;
    // Where macOS keeps applications ("/Applications").
    virtual QString applications_folder() const = 0;
    // Starts a program with arguments, never through a shell, without waiting. On
    // failure returns false and sets `error` to the system's description.
    virtual bool start_detached(const QString& program, const QStringList& arguments, QString* error) = 0;
};

// The platform this program runs on.
std::unique_ptr<AuditionPlatform> make_system_platform();

// What make_system_platform's platform asks of the system, one file per system.
AuditionPlatform::Os this_os();
std::optional<QString> read_registry_default(AuditionPlatform::Hive hive, AuditionPlatform::View view,
                                             const QString& key);

// Path of the logo image in the assets folder.
QString logo_path();

// An installed Adobe Audition (the program file on Windows, the bundle on macOS), or none.
std::optional<QString> find_audition(const AuditionPlatform& platform);
std::optional<QString> find_audition();

// Text paths sorted newest first: component by component, without regard to letter
// case on Windows.
void sort_descending(QStringList& paths, bool ignore_case);

// Finds Adobe Audition (or asks where it is, once) and opens a recording in it.
class AuditionLauncher {
  public:
    // `settings`: the store of the picked location; the per-user "Brisendo"/"Rarazo"
    // store when none is handed in. `platform`: the running system when none.
    explicit AuditionLauncher(QWidget* parent, QSettings* settings = nullptr,
                              std::unique_ptr<AuditionPlatform> platform = nullptr);
    ~AuditionLauncher();

    std::optional<QString> executable() const;
    bool open(const QString& recording);

    // The questions the launcher asks; tests answer them instead of a person.
    struct LocateRequest {
        QString title;
        QString start;
        QString filters;   // empty for the folder chooser
        bool folders_only; // the macOS bundle is a folder
    };
    void set_locate(std::function<QString(const LocateRequest&)> locate) { locate_ = std::move(locate); }
    void set_warn(std::function<void(const QString& title, const QString& text)> warn) {
        warn_ = std::move(warn);
    }

  private:
    std::function<QString(const LocateRequest&)> locate_;
    std::function<void(const QString& title, const QString& text)> warn_;
    QWidget* parent_;
    QSettings* settings_;
    std::unique_ptr<QSettings> own_settings_;
    std::unique_ptr<AuditionPlatform> platform_;
};

// The small logo button a wave panel shows.
class AuditionButton : public QPushButton {
    Q_OBJECT
  public:
    explicit AuditionButton(std::function<void()> callback, QWidget* parent = nullptr);
};

} // namespace pelmora
