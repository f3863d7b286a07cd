#pragma once

class QFrame;
class QLabel;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// The crash-report window's form: every widget at a fixed position on the
// central widget of a 517 x 574 window, no layouts. setupUi builds it on the
// window, stacks and chains the widgets and connects the window's slots named
// "on_<object name>_<signal>" by name.
class Ui_MainWindow {
public:
    QWidget *centralWidget;
    QPushButton *closeButton;
    QLabel *title;
    QPushButton *tandrelIcon;
    QLabel *descriptionText;
    QFrame *line;
    QLabel *subWindowTitle;
    QPushButton *submitButton;
    QPushButton *cancelButton;
    QPushButton *displayCrashButton;
    QPushButton *privacyPolicyButton;
    QRadioButton *option1Lbl;
    QRadioButton *option3Lbl;
    QRadioButton *option2Lbl;
    QPushButton *pushButton_3;
    QPlainTextEdit *plainTextEdit;
    QFrame *line_2;
    QLabel *preloaderAnimation;
    QLabel *editBoxLbl;

    void setupUi(QMainWindow *window);
    void retranslateUi(QMainWindow *window);
};

namespace Ui {
class MainWindow : public Ui_MainWindow {};
} // namespace Ui
