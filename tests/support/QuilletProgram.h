#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTest>

// The built executable run as a user runs it: its exit status (-1 when it crashed or did not end within a
// minute) and both outputs.
struct Sortie {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs quillet with args and entree on its standard input; the test's own events keep running meanwhile
// (a test server answers from the test's thread).
inline Sortie quillet(const QStringList &args,
                      const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                      const QByteArray &entree = QByteArray()) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUILLET_BIN "/quillet"), args);
    process.write(entree);
    process.closeWriteChannel();
    Sortie sortie;
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000)) {
        process.kill();
        process.waitForFinished();
        return sortie;
    }
    sortie.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    sortie.out = process.readAllStandardOutput();
    sortie.err = process.readAllStandardError();
    return sortie;
}
