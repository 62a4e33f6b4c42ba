#pragma once

#include "platform/process.h"

#include <QString>

#include <mutex>
#include <ostream>
#include <utility>
#include <vector>

namespace morvane::testing {

// Starts programs through the system's own service and keeps what it was asked, so a test sees which
// program each command went to. With `replacement` set, every program is started from that path
// instead (one that does not exist makes every start fail for real).
class RecordingProcesses final : public IProcessService {
public:
    struct Call {
        QString program;
        QString arguments;
        QByteArray input = QByteArray();
        bool operator==(const Call&) const = default;
    };

    std::unique_ptr<IChildProcess> StartWithOutputPipe(const QString& program, const QString& arguments,
                                                       const QByteArray& input, int& error) override {
        Record(started_, {program, arguments, input});
        return SystemProcessService().StartWithOutputPipe(Target(program), arguments, input, error);
    }

    bool LaunchElevated(const QString& program, const QString& parameters, const QByteArray& input) override {
        Record(launched_, {program, parameters, input});
        return SystemProcessService().LaunchElevated(Target(program), parameters, input);
    }

    std::vector<Call> Started() const {
        const std::lock_guard lock(mutex_);
        return started_;
    }
    std::vector<Call> Launched() const {
        const std::lock_guard lock(mutex_);
        return launched_;
    }

    QString replacement;

private:
    void Record(std::vector<Call>& calls, Call call) {
        const std::lock_guard lock(mutex_);
        calls.push_back(std::move(call));
    }
    QString Target(const QString& program) const { return replacement.isEmpty() ? program : replacement; }

    mutable std::mutex mutex_;
    std::vector<Call> started_;
    std::vector<Call> launched_;
};

inline void PrintTo(const RecordingProcesses::Call& call, std::ostream* out) {
    *out << call.program.toStdString() << " | " << call.arguments.toStdString() << " | "
         << call.input.toStdString();
}

} // namespace morvane::testing
