#pragma once

#include <QApplication>

enum QVX_application_quit_policy : int {
    qvx_quit_when_windows_close = 0,
    qvx_quit_never = 1,
};

// Turns a quit request into a close request to every Qt Quick window first, so a window can refuse.
class QVX_Quick_application : public QApplication {
public:
    QVX_Quick_application(int& argc, char** argv, int quit_policy);

protected:
    bool event(QEvent* event) override;

private:
    int quit_policy_;
};

QApplication* qvx_create_application(int& argc, char** argv, int quit_policy);
