function message = raised_message (module, args)
  % The message of the error that a call of module with args raises, or ""
  % when the call returns.
  message = "";
  try
    feval (module, args{:});
  catch err
    message = err.message;
  end_try_catch
endfunction
