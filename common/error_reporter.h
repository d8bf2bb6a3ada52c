#pragma once
// Runs the program's handlers: a failure of an outside operation ends the handler and shows one
// error box with its text. During start-up a text that several steps fail on is shown once.
#include <QObject>
#include <QStringList>
#include <functional>
#include <utility>

class Dialogs;

class ErrorReporter {
  public:
    explicit ErrorReporter(Dialogs& dialogs) : dialogs_(dialogs) {}

    void run(const std::function<void()>& handler);
    void report(const QString& text);

    // Connects a signal to a handler that runs under run(); the connection ends with context.
    template <class Sender, class Signal, class Handler>
    void bind(Sender* sender, Signal signal, QObject* context, Handler handler) {
        QObject::connect(sender, signal, context, [this, handler](auto&&... args) -> void {
            run([&] { handler(std::forward<decltype(args)>(args)...); });
        });
    }

    // While it lives, each error text is shown only once.
    class StartUp {
      public:
        explicit StartUp(ErrorReporter& reporter) : reporter_(reporter) { reporter_.startingUp_ = true; }
        ~StartUp() {
            reporter_.startingUp_ = false;
            reporter_.shownAtStartUp_.clear();
        }
        StartUp(const StartUp&) = delete;
        StartUp& operator=(const StartUp&) = delete;

      private:
        ErrorReporter& reporter_;
    };

  private:
    Dialogs& dialogs_;
    bool startingUp_ = false;
    QStringList shownAtStartUp_;
};
