// The bundle the app ships. The diary itself is not here: this small program shows what the native
// side hands to JavaScript (launch URL, later links and quick actions, answers of the modules that
// are present), one line each, so a run of the app on the simulated phone can be read and checked.
'use strict';

var ReactNative = require('react-native');
var AppRegistry = ReactNative.AppRegistry;
var Linking = ReactNative.Linking;
var NativeModules = ReactNative.NativeModules;

function text(value) {
  return typeof value === 'string' ? value : JSON.stringify(value);
}

function show(label, value) {
  console.log(label + ': ' + text(value));
}

function showFailure(label) {
  return function (error) {
    show(label + ' failed', error && error.message ? error.message : error);
  };
}

function askModules() {
  if (NativeModules.ProdChecker) {
    NativeModules.ProdChecker.isTestflight().then(function (value) {
      show('ProdChecker.isTestflight', value);
    }, showFailure('ProdChecker.isTestflight'));
  }
  if (NativeModules.Vitalhold) {
    NativeModules.Vitalhold.isAvailable(function (error, available) {
      show('Vitalhold.isAvailable', error ? error : available);
    });
  }
  if (NativeModules.BelltideApiModule) {
    NativeModules.BelltideApiModule.getInitialNotification().then(function (initial) {
      show('BelltideApiModule.getInitialNotification', initial);
    }, showFailure('BelltideApiModule.getInitialNotification'));
  }
}

// Day complete: the widget shows the day stored here. Opened with
// co.norvelle.moodmere://dayComplete/mark (or .../mark?date=YYYY-MM-DD) the app records the day
// as complete; .../clear forgets it. The answers are printed.
var COMPLETED_DATE_KEY = 'moodmere.day_complete_widget.completed_date';

// The phone's locale as ICU names it ("th_TH", "en_US@calendar=buddhist") as a language tag for
// Intl ("th-TH", "en-US-u-ca-buddhist").
function languageTag(identifier) {
  var parts = String(identifier).split('@');
  var keywords = { calendar: 'ca', numbers: 'nu' };
  var extension = [];
  (parts[1] || '').split(';').forEach(function (pair) {
    var keyValue = pair.split('=');
    var key = keywords[keyValue[0]];
    if (key && keyValue[1]) extension.push(key + '-' + (keyValue[1] === 'gregorian' ? 'gregory' : keyValue[1]));
  });
  var tag = parts[0].replace(/_/g, '-');
  return extension.length ? tag + '-u-' + extension.join('-') : tag;
}

// Today as the widget reads it: "yyyy-MM-dd" in the phone's calendar, digits and time zone (a
// Buddhist year, Arabic-Indic digits, ...); Gregorian with Western digits when Intl cannot say.
function todayText() {
  var now = new Date();
  var i18n = NativeModules.I18nManager;
  var identifier = i18n && i18n.getConstants ? i18n.getConstants().localeIdentifier : null;
  try {
    if (identifier && typeof Intl === 'object') {
      var formatter = new Intl.DateTimeFormat(languageTag(identifier), { year: 'numeric', month: '2-digit', day: '2-digit' });
      var fields = {};
      formatter.formatToParts(now).forEach(function (part) {
        fields[part.type] = part.value;
      });
      var resolved = formatter.resolvedOptions();
      var zero = new Intl.NumberFormat(resolved.locale, { numberingSystem: resolved.numberingSystem }).format(0);
      var year = fields.year;
      while (year && Array.from(year).length < 4) year = zero + year;
      if (year && fields.month && fields.day) return year + '-' + fields.month + '-' + fields.day;
    }
  } catch (error) {
    show('Intl cannot format the day', error && error.message ? error.message : error);
  }
  function two(n) {
    return (n < 10 ? '0' : '') + n;
  }
  return now.getFullYear() + '-' + two(now.getMonth() + 1) + '-' + two(now.getDate());
}

function dayCompleteAction(url) {
  var match = /^co\.norvelle\.moodmere:\/\/dayComplete\/(mark|clear)(?:\?(.*))?$/.exec(url || '');
  if (!match) return null;
  var date = null;
  (match[2] || '').split('&').forEach(function (pair) {
    var parts = pair.split('=');
    if (parts[0] === 'date' && /^\d{4}-\d{2}-\d{2}$/.test(parts[1] || '')) date = parts[1];
  });
  return { action: match[1], date: date || todayText() };
}

function handleDayCompleteLink(url) {
  var request = dayCompleteAction(url);
  var widget = NativeModules.RNSharedWidget;
  if (!request || !widget) return;
  // The callback gets null once the value was handled, 0 when the shared store could not be opened.
  var answer = function (label) {
    return function (result) {
      show(label, result);
    };
  };
  if (request.action === 'mark') {
    widget.setData(COMPLETED_DATE_KEY, request.date, answer('RNSharedWidget.setData ' + request.date));
  } else {
    widget.removeData(COMPLETED_DATE_KEY, answer('RNSharedWidget.removeData'));
  }
}

function Moodmere(props) {
  var launchOptions = (props && props.launchOptions) || {};
  show('launch url', launchOptions.UIApplicationLaunchOptionsURLKey || null);
  var activity = launchOptions.UIApplicationLaunchOptionsUserActivityDictionaryKey;
  if (activity) {
    show('launch activity', activity.UIApplicationLaunchOptionsUserActivityTypeKey);
  }
  Linking.getInitialURL().then(function (url) {
    show('initial url', url);
  }, showFailure('Linking.getInitialURL'));
  // The launch link may come again as the first 'url' event; it is acted on once.
  var launchLink = launchOptions.UIApplicationLaunchOptionsURLKey || null;
  handleDayCompleteLink(launchLink);
  Linking.addEventListener('url', function (event) {
    show('url', event.url);
    if (launchLink !== null && event.url === launchLink) {
      launchLink = null;
      return;
    }
    launchLink = null;
    handleDayCompleteLink(event.url);
  });
  askModules();
  return null;
}

AppRegistry.registerComponent('Moodmere', function () {
  return Moodmere;
});

// Notifications: permission is asked for at launch, and one daily reminder to write the diary
// (20:00 local time) is kept scheduled; every notification event is printed.
var DAILY_REMINDER_ID = 'moodmere.daily-reminder';
var NOTIFICATION_EVENTS = ['app.belltide.notification-event', 'app.belltide.notification-event-background'];

function nextEveningTimestamp() {
  var at = new Date();
  at.setHours(20, 0, 0, 0);
  if (at.getTime() <= Date.now()) at.setDate(at.getDate() + 1);
  return at.getTime();
}

function keepDailyReminder() {
  var notifications = NativeModules.BelltideApiModule;
  if (!notifications) return;
  var emitter = new ReactNative.NativeEventEmitter(notifications);
  NOTIFICATION_EVENTS.forEach(function (name) {
    emitter.addListener(name, function (event) {
      show('notification event', event);
    });
  });
  notifications
    .requestPermission({ alert: true, badge: true, sound: true })
    .then(function (settings) {
      show('BelltideApiModule.requestPermission', settings.authorizationStatus);
      if (settings.authorizationStatus < 1) return null;
      return notifications.getTriggerNotificationIds().then(function (ids) {
        if (ids.indexOf(DAILY_REMINDER_ID) >= 0) {
          show('daily reminder', 'kept');
          return null;
        }
        return notifications
          .createTriggerNotification(
            { id: DAILY_REMINDER_ID, title: 'Moodmere', body: 'How was your day? Write it down.' },
            { type: 0, timestamp: nextEveningTimestamp(), repeatFrequency: 1 }
          )
          .then(function () {
            show('daily reminder', 'scheduled');
          });
      });
    })
    .catch(showFailure('daily reminder'));
}

keepDailyReminder();
