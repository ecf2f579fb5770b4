// The comparison window of a preview: the two crops side by side with their titles and a grey
// hint below. It owns its two images and the preview's temporary folder, which goes when the
// window closes (or is destroyed with the main window).
#pragma once

#include <QImage>
#include <QWidget>
#include <filesystem>
#include <string>

namespace zivi::app {

class VergleichsFenster : public QWidget {
  Q_OBJECT

 public:
  // A top-level window that belongs to `eltern`, with the images already loaded. Not shown yet.
  VergleichsFenster(QWidget* eltern, QImage links, QImage rechts, const std::string& titel_links,
                    const std::string& titel_rechts, const std::string& hinweis,
                    std::filesystem::path temp_ordner);
  // Removes the temporary folder if the window did not close first.
  ~VergleichsFenster() override;

  const std::filesystem::path& temp_ordner() const { return temp_ordner_; }

 protected:
  // The window manager's close request: the folder goes, then the window.
  void closeEvent(QCloseEvent* ereignis) override;

 private:
  void ordner_entfernen();

  QImage links_, rechts_;
  std::filesystem::path temp_ordner_;
};

}  // namespace zivi::app
