#pragma once

// The chat panel's message input: sends on Return, grows with its text from
// 31 to 60 pixels, shows one picked or dropped file as a chip (then refuses
// typing), and offers spelling suggestions in its context menu. The panel
// installs the edit as its own event filter. GUI thread only.

#include "SpellChecker.h"

#include <QFileInfo>
#include <QStringList>
#include <QTextEdit>

#include <memory>

class QAction;
class Utilities;

class CustomTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit CustomTextEdit(QWidget *parent = nullptr);
    ~CustomTextEdit() override;

    // Shows `filePath`'s name after its file-type icon.
    void addFileToTextEdit(const QString &filePath);
    bool fileSelected() const { return isFileSelected; }

    static constexpr int kMinimumHeight = 31;
    static constexpr int kMaximumHeight = 60;

signals:
    // Old height minus new height, in pixels.
    void textEditHeightChanged(float difference);
    void sig_FileDropped(QFileInfo fileInfo);
    void sig_EnterKeyPress();
    void sig_TabKeyPress();
    void sig_selectedFileRemoved();
    void sig_textChanged();

public slots:
    void on_textChanged();
    void showContextMenu(const QPoint &position);
    void onCorrectSpelling(QAction *triggeredAction);
    void deleteFileFromTextEdit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    std::unique_ptr<SpellChecker> spellChecker;
    QStringList suggestions;
    bool isFileSelected = false;
    Utilities *utilities = nullptr;
};
