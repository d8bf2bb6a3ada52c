#pragma once
// Runs test steps on a modal window of type W once its modal loop is running (the call that opens
// it does not return until the window closes). The watch belongs to owner when one is given.
#include <QApplication>
#include <QTimer>
#include <functional>

template <class W>
void whenModalOpens(std::function<void(W&)> steps, QObject* owner = nullptr) {
    auto* timer = new QTimer(owner);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, steps] {
        if (auto* window = qobject_cast<W*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            steps(*window);
        }
    });
    timer->start();
}
