/*
 * Hands the command line to the widget bundle and returns its exit status.
 */
#include "widget/DayCompleteWidgetBundle.h"

int main(int argc, char** argv) { return glowtally::DayCompleteWidgetBundle::main(argc, argv); }
