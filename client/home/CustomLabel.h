#pragma once

#include <QLabel>

// A label that reports a click: the release of any mouse button that began
// on it emits sig_labelClick() and is consumed, so the label's own release
// handling (selection, links) never runs. Everything else reaches QLabel.
class CustomLabel : public QLabel {
    Q_OBJECT
public:
    explicit CustomLabel(QWidget *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void sig_labelClick();
};
