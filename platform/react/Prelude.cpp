/*
 * Holds the JavaScript source that builds the environment a bundle runs in and ties it to native
 * code. Calls go out through __mmNative; answers, events and timer firings come back through the
 * functions on __mmBridge. A call that expects an answer parks its resolve and reject functions,
 * or its callbacks, in pendingCalls under a fresh id, and native code hands that id back to settle
 * it. Timers use their own map in the same way, so an id already settled or cleared is ignored.
 * __mmNative must exist before the script runs, and setUpModules must follow before a bundle can
 * reach native modules.
 */
#include "platform/react/Prelude.h"

namespace rn {

// The script keeps __mmNative in a closure and deletes the global, so later scripts do not find it
// there. Modules and methods are addressed by position in the config, whose order must match the
// native tables. Call ids start at 1, leaving 0 for a call without callbacks. Settling removes the
// whole pending entry, so of several callbacks in one call just the first one answered runs. An
// interval is armed again before its function runs, which lets that function clear it. A delay of
// -1 marks setImmediate; delayOf turns negative or non-numeric delays into 0.
const char* const kPrelude = R"JS(
(function (global) {
  'use strict';
  const native = global.__mmNative;
  delete global.__mmNative;
  global.global = global;

  // ---- console ----
  function describe(value) {
    if (typeof value === 'string') return value;
    if (value === undefined) return 'undefined';
    if (typeof value === 'function') return '[Function' + (value.name ? ': ' + value.name : '') + ']';
    if (value instanceof Error) return String(value);
    if (typeof value === 'object' && value !== null) {
      try { return JSON.stringify(value); } catch (e) { return String(value); }
    }
    return String(value);
  }
  function errorText(error) {
    if (error instanceof Error) return String(error) + (error.stack ? '\n' + error.stack : '');
    return describe(error);
  }
  const consoleObject = {};
  for (const level of ['log', 'info', 'warn', 'error', 'debug', 'trace']) {
    consoleObject[level] = function (...args) { native.log(level, args.map(describe).join(' ')); };
  }
  global.console = consoleObject;

  // ---- calls into native modules ----
  let nextCallId = 1;
  const pendingCalls = new Map();

  function makeError(shape) {
    const error = new Error(shape && shape.message ? shape.message : 'Unknown error');
    if (shape && typeof shape === 'object') {
      error.code = shape.code;
      error.domain = shape.domain;
      error.userInfo = shape.userInfo;
    }
    return error;
  }

  // Arguments cross as the engine's own values: native code reads them (a function as a callback,
  // undefined as null) and answers with the reason an argument that cannot cross (a cycle, a BigInt).
  function invoke(moduleIndex, methodIndex, kind, args) {
    if (kind === 'sync') return native.callSync(moduleIndex, methodIndex, args);
    let functions = null;
    for (let i = 0; i < args.length; i++) {
      if (typeof args[i] === 'function') (functions === null ? (functions = []) : functions).push(args[i]);
    }
    if (kind === 'promise') {
      return new Promise(function (resolve, reject) {
        const id = nextCallId++;
        pendingCalls.set(id, { resolve, reject, functions });
        native.call(moduleIndex, methodIndex, args, id);
      });
    }
    let id = 0;
    if (functions !== null) {
      id = nextCallId++;
      pendingCalls.set(id, { functions });
    }
    native.call(moduleIndex, methodIndex, args, id);
    return undefined;
  }

  const NativeModules = {};
  function setUpModules(config) {
    config.forEach(function (entry, moduleIndex) {
      const moduleObject = Object.assign({}, entry.constants);
      entry.methods.forEach(function (method, methodIndex) {
        const [name, kind] = method;
        moduleObject[name] = function (...args) { return invoke(moduleIndex, methodIndex, kind, args); };
      });
      if (typeof moduleObject.getConstants !== 'function') {
        const constants = entry.constants;
        moduleObject.getConstants = function () { return constants; };
      }
      NativeModules[entry.name] = moduleObject;
    });
  }

  const TurboModuleRegistry = {
    get(name) { return Object.prototype.hasOwnProperty.call(NativeModules, name) ? NativeModules[name] : null; },
    getEnforcing(name) {
      const module = TurboModuleRegistry.get(name);
      if (module === null) {
        throw new Error("TurboModuleRegistry.getEnforcing(...): '" + name + "' could not be found. " +
                        'Verify that a module by this name is registered in the native binary.');
      }
      return module;
    },
  };

  // ---- events ----
  class EventEmitter {
    constructor() { this._listeners = new Map(); }
    addListener(type, listener, context) {
      if (typeof listener !== 'function') throw new TypeError('EventEmitter.addListener(...): 2nd argument must be a function.');
      if (!this._listeners.has(type)) this._listeners.set(type, new Set());
      const set = this._listeners.get(type);
      const entry = { listener, context };
      set.add(entry);
      return { remove() { set.delete(entry); } };
    }
    emit(type, ...args) {
      const set = this._listeners.get(type);
      if (!set) return;
      for (const entry of Array.from(set)) entry.listener.apply(entry.context, args);
    }
    removeAllListeners(type) {
      if (type === undefined) this._listeners.clear(); else this._listeners.delete(type);
    }
    listenerCount(type) {
      const set = this._listeners.get(type);
      return set ? set.size : 0;
    }
  }
  const DeviceEventEmitter = new EventEmitter();

  class NativeEventEmitter {
    constructor(nativeModule) {
      if (nativeModule == null) throw new Error('`new NativeEventEmitter()` requires a non-null argument.');
      this._nativeModule = nativeModule;
    }
    addListener(type, listener, context) {
      const module = this._nativeModule;
      if (typeof module.addListener === 'function') module.addListener(type);
      const subscription = DeviceEventEmitter.addListener(type, listener, context);
      let removed = false;
      return {
        remove() {
          if (removed) return;
          removed = true;
          subscription.remove();
          if (typeof module.removeListeners === 'function') module.removeListeners(1);
        },
      };
    }
    emit(type, ...args) { DeviceEventEmitter.emit(type, ...args); }
    listenerCount(type) { return DeviceEventEmitter.listenerCount(type); }
    removeAllListeners(type) {
      const count = DeviceEventEmitter.listenerCount(type);
      DeviceEventEmitter.removeAllListeners(type);
      if (count > 0 && typeof this._nativeModule.removeListeners === 'function') this._nativeModule.removeListeners(count);
    }
  }

  // ---- timers ----
  let nextTimerId = 1;
  const timers = new Map();
  function delayOf(ms) {
    const n = Number(ms);
    return Number.isFinite(n) && n > 0 ? n : 0;
  }
  function addTimer(fn, args, interval) {
    if (typeof fn !== 'function') throw new TypeError('The callback of a timer must be a function.');
    const id = nextTimerId++;
    timers.set(id, { fn, args, interval });
    return id;
  }
  global.setTimeout = function (fn, ms, ...args) {
    const id = addTimer(fn, args, null);
    native.setTimer(id, delayOf(ms));
    return id;
  };
  global.setInterval = function (fn, ms, ...args) {
    const id = addTimer(fn, args, delayOf(ms));
    native.setTimer(id, delayOf(ms));
    return id;
  };
  global.setImmediate = function (fn, ...args) {
    const id = addTimer(fn, args, null);
    native.setTimer(id, -1);
    return id;
  };
  // The native timer goes too, so a cleared timer holds nothing until its moment.
  global.clearTimeout = global.clearInterval = global.clearImmediate = function (id) {
    if (timers.delete(id)) native.clearTimer(id);
  };
  global.queueMicrotask = function (fn) {
    if (typeof fn !== 'function') throw new TypeError('queueMicrotask expects a function.');
    Promise.resolve().then(function () {
      try { fn(); } catch (error) { native.reportError(errorText(error)); }
    });
  };

  // ---- applications ----
  const components = new Map();
  const AppRegistry = {
    registerComponent(name, provider) {
      components.set(name, provider);
      return name;
    },
    getAppKeys() { return Array.from(components.keys()); },
    runApplication(name, parameters) {
      const provider = components.get(name);
      if (provider === undefined) {
        throw new Error('"' + name + '" has not been registered. Make sure AppRegistry.registerComponent is called with this name.');
      }
      const Component = provider();
      if (typeof Component !== 'function') throw new TypeError('The component registered as "' + name + '" is not a function.');
      return Component((parameters && parameters.initialProps) || {});
    },
  };

  // ---- linking ----
  let linkingEmitter = null;
  const Linking = {
    getInitialURL() { return NativeModules.LinkingManager.getInitialURL(); },
    openURL(url) { return NativeModules.LinkingManager.openURL(String(url)); },
    addEventListener(type, handler) {
      if (linkingEmitter === null) linkingEmitter = new NativeEventEmitter(NativeModules.LinkingManager);
      return linkingEmitter.addListener(type, handler);
    },
  };

  const Platform = {
    OS: 'ios',
    select(choices) { return 'ios' in choices ? choices.ios : choices.default; },
  };

  const reactNative = {
    NativeModules, NativeEventEmitter, DeviceEventEmitter, TurboModuleRegistry, AppRegistry, Linking, Platform,
  };
  Object.assign(global, reactNative);
  for (const name of ['console', 'setTimeout', 'setInterval', 'setImmediate', 'clearTimeout', 'clearInterval',
                      'clearImmediate', 'queueMicrotask']) {
    reactNative[name] = global[name];
  }
  global.require = function (name) {
    if (name === 'react-native') return reactNative;
    throw new Error("Unable to resolve module '" + name + "'");
  };

  // ---- entry points for native code ----
  global.__mmBridge = {
    setUpModules,
    settleCallback(id, index, args) {
      const call = pendingCalls.get(id);
      if (call === undefined) return;
      pendingCalls.delete(id);
      const fn = call.functions === null ? undefined : call.functions[index];
      if (fn !== undefined) fn.apply(undefined, args);
    },
    settlePromise(id, resolved, value) {
      const call = pendingCalls.get(id);
      if (call === undefined || call.resolve === undefined) return;
      pendingCalls.delete(id);
      if (resolved) call.resolve(value); else call.reject(makeError(value));
    },
    emit(name, body) { DeviceEventEmitter.emit(name, body); },
    fireTimer(id) {
      const timer = timers.get(id);
      if (timer === undefined) return;
      if (timer.interval === null) timers.delete(id); else native.setTimer(id, timer.interval);
      timer.fn.apply(undefined, timer.args);
    },
    runApplication(name, props) { AppRegistry.runApplication(name, { rootTag: 1, initialProps: props }); },
    errorText,
  };
})(globalThis);
)JS";

}  // namespace rn
