#pragma once
// Never compiled: moc's input in the check that the build's moc script
// writes what a plain moc run writes. Each signal's argument type is one moc
// registers only when it has read the class in Qt's headers.
#include <QAction>
#include <QObject>
#include <QTimer>
#include <string>
#include <vector>

namespace moc_fixture {
Q_NAMESPACE
enum class Mode { Plain, Fast };
Q_ENUM_NS(Mode)

class Reader : public QObject {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
  enum Kind { A, B };
  Q_ENUM(Kind)
  int count() const;
signals:
  void countChanged(int);
  void triggered(QAction* action);
  void timerGone(QTimer* timer, const std::vector<std::string>& names);
public slots:
  void take(QObject* from, Mode mode);
};
} // namespace moc_fixture
