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
  Linking.addEventListener('url', function (event) {
    show('url', event.url);
  });
  askModules();
  return null;
}

AppRegistry.registerComponent('Moodmere', function () {
  return Moodmere;
});
